#pragma once

// New items for saves of 1.07–1.14d and Resurrected, made from the type table alone: a type
// that the table marks compact is a simple item, any other an extended item of normal quality
// with no picture, class or realm data, the type's defense, durability and full stack, a tome's
// spell and an empty property list.

#include <cstdint>
#include <string>
#include <vector>

#include "save/later_save.h"
#include "save/later_versions.h"
#include "save/type_table.h"

namespace brimfill {

// The most an item level can be.
inline constexpr std::uint8_t kMaxNewItemLevel = 99;

// A new item: its type, the cell of its top-left corner on a container's page, its id and
// its level (1 to kMaxNewItemLevel). Simple items carry neither id nor level.
struct TNewItem {
  const TTypeRow* Type = nullptr;
  std::uint8_t Page = kBackpackPage;
  std::uint8_t Row = 0;
  std::uint8_t Column = 0;
  std::uint32_t Id = 0;
  std::uint8_t Level = 1;
};

// Why no new item at all can be made for a character of `version` (expansion or classic): a
// classic character of 87, 89 or 92, whose new items' item version is not known. Empty when
// new items can be made.
std::string WhyNoNewItems(const TLaterVersion& version, bool expansion);

// Why no new item of `type` can be made for a character of `version` (expansion or classic),
// in words a player can pass on: WhyNoNewItems, a type of the expansion for a classic
// character, or a type the table's facts do not make: a charm, a body part, an ear, gold, a
// quest item other than the Horadric Cube. Empty when it can be made.
std::string WhyNotMade(const TTypeRow& type, const TLaterVersion& version, bool expansion);

// The image of `item` for a character of `version`, padded to the byte. Throws FileError with
// WhyNotMade's words; std::invalid_argument when the item does not lie inside its page's
// container or (an extended item) its level is out of range, which callers check first.
std::vector<std::uint8_t> NewItemImage(const TNewItem& item, const TLaterVersion& version,
                                       bool expansion);

}  // namespace brimfill
