#pragma once

// The walk of a save of 1.07–1.14d or Resurrected, shared by both families: the header, the
// attributes' end, then every list item by item with the fields of the version's era.

#include <cstdint>
#include <span>

#include "save/later_save.h"
#include "save/later_versions.h"

namespace brimfill {

// Reads the whole save of `version` (signature and version already checked), of at most
// kMaxSaveSize bytes. The walk ends exactly at the end of the file, or for 87 and 89 at
// the end of the corpse list; anything else sets Refusal with where and why. Linear in the
// file's size.
TLaterSave WalkLaterSave(std::span<const std::uint8_t> bytes, const TLaterVersion& version);

}  // namespace brimfill
