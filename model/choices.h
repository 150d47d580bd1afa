#pragma once

#include <cstddef>
#include <vector>

#include "model/catalogue.h"

namespace brimfill {

// The two lists a user picks the new items' types from, and where they start.

// "Load With": the offered names of every entry; "Pad with": those of the 1×1 entries. Each is
// sorted by NameBefore, entries of equal names in file order.
std::vector<const TBaseItem*> MainList(const TCatalogue& catalogue);
std::vector<const TBaseItem*> PadList(const TCatalogue& catalogue);

// The positions the lists start at: the 242nd main name and the 72nd pad name. A list too
// short for its position starts with nothing selected.
inline constexpr std::size_t kMainPreselected = 241;
inline constexpr std::size_t kPadPreselected = 71;

// The main type a run starts with: the first entry named as the 242nd main name (a name stands
// for the first entry of that name); nullptr when the list is shorter.
const TBaseItem* PreselectedMain(const TCatalogue& catalogue);

}  // namespace brimfill
