#pragma once

#include <string>
#include <vector>

#include "testing/fixtures.h"

namespace brimfill::testing {

// A file that no fill may rewrite, and the refusal it meets in the user's words.
struct RefusedSave {
  const char* What;
  Bytes File;
  bool AllowRaw;          // --raw given
  std::string Message;    // the refusal, "; nothing was changed" included
};

// The files whose end a walk cannot be trusted to read, of a version no format here reads, or
// no save at all: a version-71 list counted beyond its items or followed by anything but a
// corpse list and the mercenary part, no list header, version 96, no signature, too short.
std::vector<RefusedSave> RefusedSaves();

}  // namespace brimfill::testing
