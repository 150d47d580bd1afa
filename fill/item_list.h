#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/item.h"
#include "platform/bulk_memory.h"

namespace brimfill {

// One item of a save's item list: where its bytes lie in the file and what the fill reads of it.
// The items in its sockets follow its image and travel with it.
// Kept small: the largest lists hold 65,535 items.
struct TListedItem {
  std::uint32_t Offset = 0;  // its first byte in the file
  std::uint16_t Size = 0;    // the bytes of its image and of the items in its sockets
  ItemForm Form = ItemForm::Standard;
  std::uint8_t Location = 0;
  std::uint8_t Row = 0;
  std::uint8_t Column = 0;
  bool Socketed = false;     // items in its sockets follow its own image
  std::uint8_t Sockets = 0;  // how many (standard and long forms)
  ItemType Type;

  std::size_t End() const { return std::size_t{Offset} + Size; }
};

// A walked list: the largest takes more than a megabyte, so it is held as TBytes are.
using TListedItems = std::vector<TListedItem, TBulkAllocator<TListedItem>>;

// The image at `at`, read as `form`: one image only, without what its sockets hold. The file
// must hold the whole image.
TListedItem ListedItemAt(std::span<const std::uint8_t> file, std::size_t at, ItemForm form);

// Which items of a walk are listed one by one; nullptr lists every item. A fill lists only
// those in its containers: the largest lists hold 65,535 items, nearly all of them elsewhere.
using TItemFilter = bool (*)(const TListedItem& item);

// Where a save's item list lies. The count stands at CountPos, the items follow from
// FirstItemPos, and the rest of the file (corpse list, mercenary) begins at RestPos.
struct TItemList {
  std::size_t CountPos = 0;
  std::size_t FirstItemPos = 0;
  std::size_t RestPos = 0;
  TListedItems Items;       // the items the filter takes, in file order
  std::size_t Skipped = 0;  // how many items it left out
};

// The file version of the saves of game versions 1.00–1.06.
inline constexpr std::uint32_t kVersion71 = 71;

// The game version a player knows for a file version: "game version 1.10–1.14d (file version
// 96)", "the 2021 remaster (file version 97)", or "file version N" for any other.
std::string SaveVersionText(std::uint32_t version);

// Walks the item list that starts with "JM" and its count at `list_pos`, item by item, then
// what follows it. On success the whole list was read and the rest of the file is exactly a
// corpse list and the mercenary part: "JM" and a corpse count of 0 or 1, for one corpse its 12
// bytes and its own item list (walked as this one is), then "JM" and 6 bytes of mercenary data,
// and the end of the file. Otherwise `why` says where and why the walk failed, e.g. "item 12 at
// byte 807 does not start with "JM"". Only the character's items that `listed` takes are kept
// in Items; every item, the corpse's too, is read and checked alike.
std::optional<TItemList> WalkItemList(std::span<const std::uint8_t> file, std::size_t list_pos,
                                      std::string* why, TItemFilter listed = nullptr);

// Finds the item list of a version-71 save from the front and walks it: the list follows the
// first "if" skills section from offset 562 on that has "JM" 32 bytes later. That one candidate
// alone is walked, so the time taken grows with the file's size only. Nothing when there is no
// candidate or its walk fails; `why` then says which.
std::optional<TItemList> FindItemList(std::span<const std::uint8_t> file, std::string* why,
                                      TItemFilter listed = nullptr);

}  // namespace brimfill
