#include "fill/save_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/durable_file.h"
#include "platform/error.h"

namespace brimfill {
namespace {

constexpr std::uint8_t kSignature[4] = {0x55, 0xAA, 0x55, 0xAA};
constexpr std::uint32_t kVersion71 = 71;
constexpr std::int64_t kImageSize = 27;
// The most items one fill adds: every cell of the three containers and the required item.
constexpr std::size_t kFillRoom = (40 + 24 + 12 + 1) * kImageSize;

std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

TRefusal Refuse(std::string why) { return TRefusal{std::move(why)}; }

}  // namespace

void TSaveFile::Open(const std::string& SavePath) {
  path_ = SavePath;
  int error = fs_.Resolve(SavePath, &target_);
  if (error != 0) ThrowForErrno(error, SavePath, fs_);
  int fd = -1;
  if ((error = fs_.Open(target_, OpenMode::ReadWrite, &fd)) != 0) {
    ThrowForErrno(error, target_, fs_);
  }
  ScopedFd file(fs_, fd);
  if ((error = fs_.Stat(fd, &info_)) != 0) ThrowForErrno(error, target_, fs_);
  if (info_.Size > static_cast<std::uint64_t>(INT32_MAX)) {
    throw FileError("File too large to be a save (" + std::to_string(info_.Size) + " bytes)");
  }
  // Room for the images a fill adds, so that the rewrite can build the new file in place.
  bytes_.reserve(static_cast<std::size_t>(info_.Size) + kFillRoom);
  if ((error = ReadAll(fs_, fd, info_.Size, &bytes_)) != 0) {
    throw FileError(error == kShortRead ? "Read beyond end of file"
                                        : MessageForErrno(error, target_, fs_));
  }
  if ((error = file.Close()) != 0) ThrowForErrno(error, target_, fs_);
  SaveSize = static_cast<std::int32_t>(info_.Size);
}

void TSaveFile::LocateItemSection() {
  // The walk runs on the bytes read, with the failures a file would give: a seek before the
  // start is EINVAL, a read past the end is short.
  const auto seek = [&](std::int64_t pos) {
    if (pos < 0) ThrowForErrno(EINVAL, target_, fs_);
    position_ = pos;
  };
  std::int64_t pos = std::int64_t{SaveSize} - 39;
  seek(pos);
  bool found = true;
  while (found) {
    if (position_ + 2 > SaveSize) throw FileError("Read beyond end of file");
    const auto at = static_cast<std::size_t>(position_);
    const unsigned word = bytes_[at] | (unsigned{bytes_[at + 1]} << 8);
    found = word == 0x4D4A;
    pos = found ? pos - kImageSize : pos + kImageSize;
    seek(pos);
  }
  FirstItemPos = static_cast<std::int32_t>(pos);
  CountPos = FirstItemPos - 2;
}

std::vector<TItem> TSaveFile::ReadItems() {
  std::vector<TItem> items;
  const auto count = static_cast<std::size_t>((SaveSize - position_) / kImageSize);
  items.reserve(count);
  while (SaveSize - position_ >= kImageSize) {
    ItemImage image;
    std::memcpy(image.data(), bytes_.data() + position_, image.size());
    items.push_back(TItem::CreateFromImage(image));
    position_ += kImageSize;
  }
  return items;
}

std::optional<TRefusal> TSaveFile::CheckSection(bool allow_raw) const {
  const bool signed_save = bytes_.size() >= 4 && std::memcmp(bytes_.data(), kSignature, 4) == 0;
  if (!signed_save) {
    if (!allow_raw) return Refuse("not a save file (no save signature)");
    return std::nullopt;
  }
  if (bytes_.size() < 8) return Refuse("not a version 1.00–1.06 save (no version)");
  const std::uint32_t version = U32At(bytes_, 4);
  if (version != kVersion71) {
    return Refuse("not a version 1.00–1.06 save (version " + std::to_string(version) + ")");
  }
  const auto count_pos = static_cast<std::size_t>(CountPos);
  if (bytes_[count_pos - 2] != 0x4A || bytes_[count_pos - 1] != 0x4D) {
    return Refuse(
        "holds items that cannot be read safely (no item list header before the items)");
  }
  const unsigned stored = bytes_[count_pos] | (unsigned{bytes_[count_pos + 1]} << 8);
  const auto found = static_cast<unsigned>((SaveSize - 12 - FirstItemPos) / kImageSize);
  if (stored != found) {
    return Refuse("holds items that cannot be read safely (stored count " +
                  std::to_string(stored) + ", found " + std::to_string(found) + ")");
  }
  if (std::memcmp(bytes_.data() + SaveSize - 12, SectionTrailer.data(), SectionTrailer.size()) != 0) {
    return Refuse(
        "holds items that cannot be read safely (the item list does not end with the usual "
        "trailer)");
  }
  return std::nullopt;
}

void TSaveFile::WriteItems(const std::vector<TItem>& List) {
  for (const TItem& item : List) {
    const ItemImage image = item.GetImage();
    section_.insert(section_.end(), image.begin(), image.end());
  }
}

void TSaveFile::RewriteItemSection(const std::vector<const std::vector<TItem>*>& Lists,
                                   const RewriteOptions& options) {
  std::size_t total = 0;
  for (const auto* list : Lists) total += list->size();
  if (total > kMaxSectionItems) {
    throw FileError(Refuse("the item section would hold " + std::to_string(total) +
                           " items and the limit is 65535")
                        .Message());
  }

  // The whole new file: everything before CountPos unchanged, then count, images, trailer.
  const auto prefix = static_cast<std::size_t>(CountPos);
  const std::size_t size = prefix + 2 + total * kImageSize + SectionTrailer.size();
  std::vector<std::uint8_t> contents;
  if (options.Backup || options.DryRun) {
    contents.reserve(size);
    contents.assign(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(prefix));
  } else {
    // Nothing reads the old bytes again: the new file is built over them, so that a large
    // save is not held twice (Open left room for the items a fill adds).
    contents = std::move(bytes_);
    bytes_.clear();
    contents.resize(prefix);
    contents.reserve(size);
  }
  contents.push_back(static_cast<std::uint8_t>(total & 0xFF));
  contents.push_back(static_cast<std::uint8_t>(total >> 8));
  // The images go straight into the new file's buffer: one copy of a large section, not two.
  section_ = std::move(contents);
  for (const auto* list : Lists) WriteItems(*list);
  contents = std::move(section_);
  section_.clear();
  contents.insert(contents.end(), SectionTrailer.begin(), SectionTrailer.end());
  if (options.DryRun) return;

  if (options.Backup) backup_ = WriteBackup(fs_, target_, info_, bytes_, options.Now);
  const ReplaceOutcome outcome = ReplaceFile(fs_, target_, info_, contents);
  if (outcome != ReplaceOutcome::Replaced) {
    in_place_reason_ = brimfill::InPlaceReason(outcome);
    const std::span<const std::uint8_t> tail(contents.data() + prefix, contents.size() - prefix);
    RewriteInPlace(fs_, target_, info_, prefix, tail);
  }
}

void TSaveFile::Close() {
  bytes_.clear();
  bytes_.shrink_to_fit();
}

}  // namespace brimfill
