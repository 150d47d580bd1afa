#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/catalogue.h"

namespace brimfill {

// The two lists a user picks the new items' types from, and where they start.

// True when new items can be made of `entry`: every entry but one whose Code spells a letter
// code, which only gives the size of kept items of those letters.
inline bool CanBeMade(const TEntryView& entry) { return !entry.IsLetterEntry(); }
inline bool CanBeMade(const TBaseItem& entry) { return CanBeMade(entry.View()); }

// The entries that CanBeMade, in file order: of every entry, or of the 1×1 ones.
std::vector<const TBaseItem*> MakeableMains(const TCatalogue& catalogue);
std::vector<const TBaseItem*> MakeablePads(const TCatalogue& catalogue);

// "Load With": the offered names of every entry new items can be made of (CanBeMade); "Pad
// with": those of the 1×1 ones. Each is sorted by NameBefore, entries of equal names in file
// order.
std::vector<const TBaseItem*> MainList(const TCatalogue& catalogue);
std::vector<const TBaseItem*> PadList(const TCatalogue& catalogue);

// The positions the lists start at: the 242nd main name and the 72nd pad name. A list too
// short for its position starts with nothing selected.
inline constexpr std::size_t kMainPreselected = 241;
inline constexpr std::size_t kPadPreselected = 71;

// The main type a run starts with: MainNamed of the 242nd main name; nullptr when the list is
// shorter. Found without making or sorting the list's entries.
const TBaseItem* PreselectedMain(const TCatalogue& catalogue);

// How many names MainList holds, counted without making its entries.
std::size_t MainListSize(const TCatalogue& catalogue);

// The entry a name picked from a list stands for: the first in file order of exactly that name
// that CanBeMade (for PadNamed, the first such 1×1 one); nullptr when none.
const TBaseItem* MainNamed(const TCatalogue& catalogue, const std::string& raw);
const TBaseItem* PadNamed(const TCatalogue& catalogue, const std::string& raw);

// Which entry a name typed by a user means.
struct TNameMatch {
  const TBaseItem* Entry = nullptr;          // the first entry of the name taken; nullptr: none
  bool CaseFolded = false;                   // Entry's name equals the typed one only folded
  std::vector<const TBaseItem*> Candidates;  // several names equal it folded: the first of each
};

// Finds `raw` (Windows-1252) among those of `entries` that CanBeMade: the first entry named
// exactly so; else, when exactly one name equals it with A–Z folded to a–z, the first entry of
// that name; else none, with Candidates holding the names when several equal it folded.
TNameMatch MatchName(const std::vector<const TBaseItem*>& entries, const std::string& raw);
// MatchName over entries that are all types to make, whatever their codes (the game's item
// table names its types by letter codes).
TNameMatch MatchMadeName(const std::vector<const TBaseItem*>& entries, const std::string& raw);

// MatchName over every entry of the catalogue, or over its 1×1 ones, making only the entries
// whose names equal `raw` folded.
TNameMatch MatchMainName(const TCatalogue& catalogue, const std::string& raw);
TNameMatch MatchPadName(const TCatalogue& catalogue, const std::string& raw);

// The first entry of this code that CanBeMade, of every entry or of the 1×1 ones; nullptr
// when none.
const TBaseItem* MainOfCode(const TCatalogue& catalogue, std::int32_t code);
const TBaseItem* PadOfCode(const TCatalogue& catalogue, std::int32_t code);

// The size entry (one whose Code spells a letter code) that a typed name means when no entry new
// items can be made of has that name: the first letter entry named `raw` exactly, else the
// first whose name equals it with A–Z folded, else the first of the letter code `raw` spells
// ("rin"); nullptr when none.
const TBaseItem* SizeEntryNamed(const TCatalogue& catalogue, const std::string& raw);

// The type new items of a size entry's type are made of: the first entry that CanBeMade (of the
// 1×1 ones when `pads`) named as `entry` is, without the bracketed code its name may start with
// ("[rin] Ring" → "Ring"); nullptr when none.
const TBaseItem* TypeToMake(const TCatalogue& catalogue, const TBaseItem& entry, bool pads);

}  // namespace brimfill
