#include "save/new_file.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/coding.h"
#include "platform/error.h"
#include "save/checksum.h"

namespace brimfill {
namespace {

// The sorted byte ranges of the dropped items, each checked to be a top-level item of the
// character's list.
std::vector<const TLaterItem*> DroppedItems(const TLaterSave& save,
                                            std::span<const std::size_t> dropped) {
  std::vector<const TLaterItem*> items;
  for (const std::size_t index : dropped) {
    if (index >= save.Items.size() || save.Items[index].Section != TSaveSection::Character ||
        save.Items[index].InSocket) {
      throw std::invalid_argument("a dropped item is not one of the character's list");
    }
    items.push_back(&save.Items[index]);
  }
  std::sort(items.begin(), items.end());
  if (std::adjacent_find(items.begin(), items.end()) != items.end()) {
    throw std::invalid_argument("an item is dropped twice");
  }
  return items;
}

}  // namespace

TLaterNewFile LayOutLaterSave(const TLaterSave& save, std::span<const std::uint8_t> bytes,
                              std::span<const std::size_t> dropped,
                              std::span<const std::vector<std::uint8_t>> added) {
  if (const std::string why = WhyNotWritable(save); !why.empty()) throw FileError(why);
  if (bytes.size() != save.FileSize) throw std::invalid_argument("not the bytes walked");
  const std::vector<const TLaterItem*> gone = DroppedItems(save, dropped);
  const std::size_t count = save.Count - gone.size() + added.size();
  if (count > kMaxListItems) throw FileError(TooManyItemsText("the character's item list", count));
  TLaterNewFile file;
  const std::size_t kept_from = save.CountAt + 2;
  const std::span<std::uint8_t> head =
      file.AddOwn(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept_from)));
  EncodeFixed16(head.data() + save.CountAt, static_cast<std::uint16_t>(count));
  std::size_t from = kept_from;
  for (const TLaterItem* item : gone) {
    file.Add(bytes.subspan(from, item->Offset - from));
    from = item->End();
  }
  file.Add(bytes.subspan(from, save.InsertAt - from));
  std::vector<std::uint8_t> images;
  for (const auto& image : added) images.insert(images.end(), image.begin(), image.end());
  file.AddOwn(std::move(images));
  file.Add(bytes.subspan(save.InsertAt));

  const std::size_t size = file.Size();
  if (size > kMaxSaveSize) throw FileError(NewFileTooLargeText(size));
  if (save.Version->SizeAndChecksum) {
    EncodeFixed32(head.data() + kStoredSizeAt, static_cast<std::uint32_t>(size));
    EncodeFixed32(head.data() + kChecksumAt, SaveChecksum(file.Pieces()));
  }
  return file;
}

}  // namespace brimfill
