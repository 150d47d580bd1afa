#pragma once

// The saves of game versions 1.00–1.06 (file version 71): the signature and version, a header
// up to the attributes at 560, the skills section, then the character's item list of 27-,
// 15-, 26- and 31-byte images walked from the front, a corpse list and the mercenary part.
// Its containers are the backpack (10 × 4, location 0), the stash (6 × 4, location 4) and the
// cube (3 × 4, location 3).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/item.h"
#include "save/save_format.h"

namespace brimfill {

// The containers of a version-71 save, in the order a fill fills them.
std::span<const TContainer> Version71Containers();

// The container of a location code; nullptr for a location outside the three.
const TContainer* Version71ContainerAt(std::uint8_t location);

// The image at `at`, read as `form`: one image only, without what its sockets hold. The file
// must hold the whole image. Container is the index of its location's container.
TListedItem ListedItemAt(std::span<const std::uint8_t> file, std::size_t at, ItemForm form);

// The items in the sockets of `item`, in file order.
std::vector<TListedItem> SocketedItems(std::span<const std::uint8_t> file,
                                       const TListedItem& item);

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

// The version-71 format.
const TSaveFormat& Version71Format();

// A format whose list is of version-71 images after a 16-bit count (version 71, the bare
// section): a new item is TItem::Create's image at its place, and the new file is the bytes up
// to the count, the new count, the kept bytes, the new images, then Rest. A save with a
// refusal and more than 65,535 items are refused.
class TVersion71ListFormat : public TSaveFormat {
public:
  void Encode(const TParsedSave& save, const TFillItem& item, const TPlace& place,
              TNewImages* out) const override;
  TNewFile Layout(const TParsedSave& save, std::span<const std::uint8_t> file,
                  std::span<const TRange> kept, std::size_t kept_count,
                  const TNewImages& added) const override;
  // Its form, where its image says an item outside the containers is, and SocketedItems; the
  // catalogue names and sizes its type.
  TItemFacts Describe(const TParsedSave& save, std::span<const std::uint8_t> file,
                      const TListedItem& item) const override;

protected:
  // What follows the new images in the new file.
  virtual std::span<const std::uint8_t> Rest(const TParsedSave& save,
                                             std::span<const std::uint8_t> file) const = 0;
};

}  // namespace brimfill
