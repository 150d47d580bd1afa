#pragma once

#include <string>
#include <vector>

#include "testing/fixtures.h"

namespace brimfill::testing {

// A real-looking version-71 character: items of the game's own types (the codes, letters and
// sizes of the built-in catalogue), none overlapping another or a container's edge, some worn
// and in the belt, then the 12 bytes that follow the list of a character with no corpse and
// no mercenary.
struct Character {
  std::string Name;   // the save's file name without ".d2s", e.g. "Hero"
  std::string About;  // what it holds, in a few words
  Bytes Save;
};

// Every character, "Hero" first: items of all four forms, some of them worn or in the belt, and
// no Horadric Cube yet (the demo's). Then one each whose items are all of one form: "Standard",
// "Compact", "Long" and "Ear" (with compact potions in its belt). Fails with std::runtime_error
// when an item's type is not in the built-in catalogue or its place is taken.
std::vector<Character> RealLookingCharacters();

}  // namespace brimfill::testing
