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

std::size_t TLaterNewFile::Size() const {
  std::size_t size = 0;
  for (const auto& piece : pieces_) size += piece.size();
  return size;
}

std::vector<std::uint8_t> TLaterNewFile::Bytes() const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(Size());
  for (const auto& piece : pieces_) bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

TLaterNewFile LayOutLaterSave(const TLaterSave& save, std::span<const std::uint8_t> bytes,
                              std::span<const std::size_t> dropped,
                              std::span<const std::vector<std::uint8_t>> added) {
  if (const std::string why = WhyNotWritable(save); !why.empty()) throw FileError(why);
  if (bytes.size() != save.FileSize) throw std::invalid_argument("not the bytes walked");
  const std::vector<const TLaterItem*> gone = DroppedItems(save, dropped);
  const std::size_t count = save.Count - gone.size() + added.size();
  if (count > kMaxListItems) {
    throw FileError("the character's item list would hold " + std::to_string(count) +
                    " items and the limit is " + std::to_string(kMaxListItems));
  }
  TLaterNewFile file;
  const std::size_t kept_from = save.CountAt + 2;
  file.head_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept_from));
  EncodeFixed16(file.head_.data() + save.CountAt, static_cast<std::uint16_t>(count));
  for (const auto& image : added) file.added_.insert(file.added_.end(), image.begin(), image.end());

  file.pieces_.push_back(file.head_);
  std::size_t from = kept_from;
  for (const TLaterItem* item : gone) {
    file.pieces_.push_back(bytes.subspan(from, item->Offset - from));
    from = item->End();
  }
  file.pieces_.push_back(bytes.subspan(from, save.InsertAt - from));
  file.pieces_.push_back(file.added_);
  file.pieces_.push_back(bytes.subspan(save.InsertAt));
  std::erase_if(file.pieces_, [](const auto& piece) { return piece.empty(); });

  const std::size_t size = file.Size();
  if (size > kMaxLaterSaveSize) {
    throw FileError("the new save would be " + std::to_string(size) +
                    " bytes, more than a save can be (16 MiB)");
  }
  if (save.Version->SizeAndChecksum) {
    EncodeFixed32(file.head_.data() + kStoredSizeAt, static_cast<std::uint32_t>(size));
    EncodeFixed32(file.head_.data() + kChecksumAt, SaveChecksum(file.pieces_));
  }
  return file;
}

}  // namespace brimfill
