#include "fill/save_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "fill/backups.h"
#include "platform/coding.h"
#include "platform/durable_file.h"
#include "platform/error.h"

namespace brimfill {
namespace {

constexpr std::uint8_t kSignature[4] = {0x55, 0xAA, 0x55, 0xAA};
constexpr std::int64_t kImageSize = 27;
// The first read of a file larger than any save: enough to decide on it.
constexpr std::size_t kFirstRead = 64 * 1024;
// 560 bytes of header, "gf", the skills "if" and 30 bytes, "JM" and a count, and the shortest
// rest: an empty corpse list and the mercenary part.
constexpr std::size_t kShortestSave = 560 + 2 + 32 + 4 + SectionTrailer.size();
// How long a fill waits for another one of the same save to finish.
constexpr int kLockWaitMs = 5000;
// What a fill fails with when another program wrote the save, or put another file in its
// place, after it was read.
constexpr char kSaveChanged[] =
    "the save changed while it was being filled (is the game running?); nothing was changed";

TRefusal Refuse(std::string why) { return TRefusal{std::move(why)}; }

// Ends the operation with a refusal: nothing was changed.
[[noreturn]] void ThrowRefusal(std::string why) { throw FileError(Refuse(std::move(why)).Message()); }

// Why a save is rewritten in place rather than replaced, for the account.
std::string InPlaceWords(const ReplaceResult& result) {
  switch (result.outcome) {
    case ReplaceOutcome::FolderNotWritable: return "the save's folder cannot be written";
    case ReplaceOutcome::SharedLinks: return "the save has other hard links";
    case ReplaceOutcome::OwnerNotKept: return "a new file could not keep the save's owner";
    case ReplaceOutcome::MountPoint: return "the save is a mount point, which cannot be replaced";
    case ReplaceOutcome::AttributeNotKept:
      return "a new file could not keep the save's extended attribute " + result.attribute;
    case ReplaceOutcome::FlagsNotKept: return "a new file could not keep the save's inode flags";
    default: return "";
  }
}

}  // namespace

bool HasSaveSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), kSignature, 4) == 0;
}

std::string SaveErrorText(int error, const std::string& path, const FileSystem& fs) {
  switch (error) {
    case EISDIR: return "is a folder, not a save";
    case ENXIO: return "not a regular file";
    case ELOOP: return "too many levels of symbolic links";
    default: return MessageForErrno(error, path, fs);
  }
}

std::optional<std::string> NotARegularFile(const FileInfo& info) {
  if (S_ISDIR(info.Mode)) return SaveErrorText(EISDIR, "", PosixFileSystem());
  if (!S_ISREG(info.Mode)) return SaveErrorText(ENXIO, "", PosixFileSystem());
  return std::nullopt;
}

void TSaveFile::Open(const std::string& SavePath, bool allow_raw) {
  Close();
  path_ = SavePath;
  backup_ = {};
  unchanged_ = list_damaged_ = false;
  // Words for the failures a player meets; a bare section keeps the system's plain numbers.
  const auto fail = [&](int error, const std::string& path) {
    if (allow_raw) ThrowForErrno(error, path, fs_);
    throw FileError(SaveErrorText(error, path, fs_));
  };
  // The folder is opened once: the rewrite makes, renames and syncs its files inside this very
  // folder, even if the path comes to name another one meanwhile.
  const auto open_folder = [&] {
    int error = fs_.Open(ParentFolder(target_), OpenMode::Folder, &folder_);
    if (error != 0) {
      folder_ = -1;
      fail(error, target_);
    }
  };
  target_ = SavePath;
  open_folder();
  std::string name = BaseName(target_);
  int error = fs_.OpenAt(folder_, name, OpenMode::ReadWrite, &fd_);
  if (error == ELOOP) {
    // A symbolic link, which is never opened: the save is the file it leads to, in that file's
    // own folder.
    if ((error = fs_.Resolve(SavePath, &target_)) != 0) fail(error, SavePath);
    fs_.Close(folder_);
    folder_ = -1;
    open_folder();
    name = BaseName(target_);
    error = fs_.OpenAt(folder_, name, OpenMode::ReadWrite, &fd_);
  }
  // What no fill may take, from how the file is now. Permission bits that let nobody write
  // the file refuse it even to root, whom they do not stop: a player may have made the save
  // read-only to protect it (a file system that only reads writes nothing, and takes it). A
  // folder, FIFO or device is no save, and is never read.
  const auto refuse_unfit = [&] {
    if (fs_.Writable() && (info_.Mode & 0222) == 0) fail(EACCES, target_);
    if (const std::optional<std::string> why = NotARegularFile(info_)) throw FileError(*why);
  };
  // The save stays locked from before the read to the end of the write, so that two fills of
  // it run one after the other. One that finished meanwhile may have put a new file under the
  // name: then the lock is taken again on that one.
  for (int attempt = 0;; ++attempt) {
    if (error != 0) {
      fd_ = -1;
      if (error == EPERM) RefuseMarkedSave(name);
      fail(error, target_);
    }
    // The lock is tried first and the file as it is once locked decides. Only a lock that
    // cannot be had at once makes the file be looked at before the wait, so that a FIFO or a
    // device that another program holds is refused in words rather than after the wait.
    if ((error = fs_.Lock(fd_, 0)) != 0) {
      if (const int stat_error = fs_.Stat(fd_, &info_); stat_error != 0) fail(stat_error, target_);
      refuse_unfit();
      if (error == EWOULDBLOCK) error = fs_.Lock(fd_, kLockWaitMs);
    }
    if (error == EWOULDBLOCK) {
      throw FileError("the save is being filled by another program; nothing was changed");
    }
    if (error != 0) ThrowForErrno(error, target_, fs_);
    if ((error = fs_.Stat(fd_, &info_)) != 0) fail(error, target_);
    refuse_unfit();
    FileInfo named;
    if ((error = fs_.StatAt(folder_, name, &named)) != 0) ThrowForErrno(error, target_, fs_);
    if (named.Device == info_.Device && named.Inode == info_.Inode) break;
    if (attempt == 10) {
      throw FileError(kSaveChanged);
    }
    fs_.Close(fd_);
    error = fs_.OpenAt(folder_, name, OpenMode::ReadWrite, &fd_);
  }
  if (info_.Size > static_cast<std::uint64_t>(INT32_MAX)) {
    throw FileError("File too large to be a save (" + std::to_string(info_.Size) + " bytes)");
  }
  // What decides comes first: a file no larger than any save can be is read whole in one
  // call (a bounded cost if it turns out to be none); of a larger one, the first part with the
  // signature decides before the rest of a file that may be anything at all is read.
  const auto size = static_cast<std::size_t>(info_.Size);
  try {
    bytes_.resize(size <= kMaxSaveSize ? size : kFirstRead);
    if ((error = ReadFully(fs_, fd_, 0, bytes_)) != 0) ThrowForErrno(error, target_, fs_);
    const bool signed_save = bytes_.size() >= 4 && std::memcmp(bytes_.data(), kSignature, 4) == 0;
    if (!signed_save && !allow_raw) ThrowRefusal("not a save file (no save signature)");
    if (signed_save && size > kMaxSaveSize) {
      ThrowRefusal("too large to be a save of versions 1.00–1.06 (" + std::to_string(size) +
                   " bytes; none is over 16 MiB)");
    }
    const std::size_t first = bytes_.size();
    bytes_.resize(size);
    const std::span<std::uint8_t> rest(bytes_.data() + first, size - first);
    if ((error = ReadFully(fs_, fd_, first, rest)) != 0) ThrowForErrno(error, target_, fs_);
  } catch (const std::bad_alloc&) {
    throw FileError("not enough memory to read the file (" + std::to_string(size) +
                    " bytes); nothing was changed");
  }
  SaveSize = static_cast<std::int32_t>(info_.Size);
}

void TSaveFile::RefuseMarkedSave(const std::string& name) {
  int fd = -1;
  if (fs_.OpenAt(folder_, name, OpenMode::ReadOnly, &fd) != 0) return;
  unsigned flags = 0;
  const int error = fs_.GetFlags(fd, &flags);
  fs_.Close(fd);
  if (error != 0) return;
  if ((flags & kFlagImmutable) != 0) ThrowRefusal("the save is marked immutable (chattr +i)");
  if ((flags & kFlagAppendOnly) != 0) ThrowRefusal("the save is marked append-only (chattr +a)");
}

void TSaveFile::LocateItemSection(TItemFilter listed) {
  signed_ = bytes_.size() >= 4 && std::memcmp(bytes_.data(), kSignature, 4) == 0;
  listed_ = listed;
  skipped_ = 0;
  if (signed_) {
    LocateSignedList(listed);
    return;
  }
  // A bare section: the walk runs on the bytes read, with the failures a file would give: a
  // seek before the start is EINVAL, a read past the end is short.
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
    const unsigned word = DecodeFixed16(bytes_.data() + at);
    found = word == 0x4D4A;
    pos = found ? pos - kImageSize : pos + kImageSize;
    seek(pos);
  }
  FirstItemPos = static_cast<std::int32_t>(pos);
  CountPos = FirstItemPos - 2;
  list_count_ = static_cast<std::size_t>((SaveSize - position_) / kImageSize);
  list_end_ = static_cast<std::size_t>(position_) + list_count_ * kImageSize;
}

void TSaveFile::LocateSignedList(TItemFilter listed) {
  const auto too_short = [&] {
    refusal_ = "too short to be a save (" + std::to_string(bytes_.size()) + " bytes)";
  };
  if (bytes_.size() < 8) return too_short();
  const std::uint32_t version = DecodeFixed32(bytes_.data() + 4);
  if (version != kVersion71) {
    refusal_ = "a save of " + SaveVersionText(version) +
               "; only saves of versions 1.00–1.06 can be filled";
    return;
  }
  // The attributes at 560, the 32 bytes of skills, the list's header and a rest: no save of
  // these versions is shorter.
  if (bytes_.size() < kShortestSave) return too_short();
  std::string why;
  std::optional<TItemList> list = FindItemList(bytes_, &why, listed);
  if (!list) {
    refusal_ = "cannot read the item list: " + why;
    list_damaged_ = true;
    return;
  }
  CountPos = static_cast<std::int32_t>(list->CountPos);
  FirstItemPos = static_cast<std::int32_t>(list->FirstItemPos);
  rest_pos_ = list_end_ = list->RestPos;
  list_count_ = list->Items.size() + list->Skipped;
  skipped_ = list->Skipped;
  items_ = std::move(list->Items);
}

TListedItems TSaveFile::ReadItems() {
  if (signed_) return std::move(items_);
  TListedItems items;
  std::int64_t at = position_;
  if (listed_ == nullptr) items.reserve(list_count_);
  skipped_ = 0;
  for (; SaveSize - at >= kImageSize; at += kImageSize) {
    const TListedItem item = ListedItemAt(bytes_, static_cast<std::size_t>(at), ItemForm::Standard);
    if (listed_ == nullptr || listed_(item)) {
      items.push_back(item);
    } else {
      ++skipped_;
    }
  }
  return items;
}

std::vector<TListedItem> TSaveFile::SocketedItems(const TListedItem& item) const {
  std::vector<TListedItem> socketed;
  for (std::size_t at = item.Offset + ImageSizeOf(item.Form); at < item.End();) {
    socketed.push_back(ListedItemAt(bytes_, at, FormOf(bytes_.data() + at)));
    at = socketed.back().End();
  }
  return socketed;
}

std::optional<TRefusal> TSaveFile::CheckSection(bool allow_raw) const {
  if (!signed_) {
    if (allow_raw) return std::nullopt;
    return Refuse("not a save file (no save signature)");
  }
  if (refusal_.empty()) return std::nullopt;
  return Refuse(refusal_);
}

void TSaveFile::WriteItems(const std::vector<TItem>& List) {
  for (const TItem& item : List) {
    const ItemImage image = item.GetImage();
    section_.insert(section_.end(), image.begin(), image.end());
  }
}

void TSaveFile::RewriteItemSection(const TListedItems& Kept,
                                   const std::vector<const std::vector<TItem>*>& Lists,
                                   const RewriteOptions& options) {
  // Runs of kept items that lie back to back in the file are one range.
  std::vector<TRange> ranges;
  for (std::size_t i = 0; i < Kept.size();) {
    TRange range{Kept[i].Offset, Kept[i].End()};
    for (++i; i < Kept.size() && Kept[i].Offset == range.To; ++i) range.To = Kept[i].End();
    ranges.push_back(range);
  }
  Rewrite(ranges, Kept.size(), Lists, options);
}

void TSaveFile::RewriteItemSectionWithout(const TListedItems& Dropped,
                                          const std::vector<const std::vector<TItem>*>& Lists,
                                          const RewriteOptions& options) {
  // The list's bytes between the dropped items.
  std::vector<TRange> ranges;
  std::size_t from = static_cast<std::size_t>(FirstItemPos);
  for (const TListedItem& item : Dropped) {
    // Out of order, twice, or outside the list, an item would be counted out and still written.
    if (item.Offset < from || item.End() > list_end_) {
      ThrowRefusal("the items to drop are not items of the list in file order");
    }
    if (item.Offset > from) ranges.push_back({from, item.Offset});
    from = item.End();
  }
  if (list_end_ > from) ranges.push_back({from, list_end_});
  Rewrite(ranges, list_count_ - std::min(list_count_, Dropped.size()), Lists, options);
}

void TSaveFile::Rewrite(const std::vector<TRange>& ranges, std::size_t kept,
                        const std::vector<const std::vector<TItem>*>& Lists,
                        const RewriteOptions& options) {
  // Nothing is ever written to a signed save whose list was not walked whole.
  if (signed_ && !refusal_.empty()) ThrowRefusal(refusal_);
  std::size_t added = 0;
  for (const auto* list : Lists) added += list->size();
  const std::size_t total = kept + added;
  if (total > kMaxSectionItems) {
    ThrowRefusal("the item section would hold " + std::to_string(total) +
                 " items and the limit is 65535");
  }

  // The new count and the new images are all that is made anew.
  section_.clear();
  section_.reserve(2 + added * kImageSize);
  PutFixed16(section_, static_cast<std::uint16_t>(total));
  for (const auto* list : Lists) WriteItems(*list);

  // The whole new file, as pieces: everything before CountPos unchanged, the count, the kept
  // items as they were read, the new images, then the rest of the file.
  const auto prefix = static_cast<std::size_t>(CountPos);
  const TPiece read(bytes_);
  std::vector<TPiece> pieces;
  pieces.reserve(ranges.size() + 4);
  pieces.push_back(read.first(prefix));
  pieces.push_back(TPiece(section_).first(2));
  for (const TRange& range : ranges) pieces.push_back(read.subspan(range.From, range.To - range.From));
  pieces.push_back(TPiece(section_).subspan(2));
  pieces.push_back(signed_ ? read.subspan(rest_pos_) : TPiece(SectionTrailer));
  unchanged_ = SameAsRead(pieces);
  if (options.DryRun || unchanged_) return;
  BackUpAndPut(pieces, prefix, options);
}

void TSaveFile::ReplaceContents(std::span<const std::uint8_t> contents,
                                const RewriteOptions& options) {
  // The common start stays as it is when the save must be written in place.
  std::size_t prefix = 0;
  while (prefix < contents.size() && prefix < bytes_.size() && contents[prefix] == bytes_[prefix]) {
    ++prefix;
  }
  const TPiece whole[] = {contents};
  unchanged_ = SameAsRead(whole);
  if (options.DryRun || unchanged_) return;
  BackUpAndPut(whole, prefix, options);
}

bool TSaveFile::SameAsRead(std::span<const TPiece> contents) const {
  std::size_t size = 0;
  for (const TPiece& piece : contents) size += piece.size();
  if (size != bytes_.size()) return false;
  // Most pieces are ranges of the bytes read: those at their own place need no comparison.
  std::size_t at = 0;
  for (const TPiece& piece : contents) {
    if (!piece.empty() && piece.data() != bytes_.data() + at &&
        std::memcmp(piece.data(), bytes_.data() + at, piece.size()) != 0) {
      return false;
    }
    at += piece.size();
  }
  return true;
}

TSaveBackups& TSaveFile::Backups(const std::string& state_folder, std::time_t now) {
  if (!backups_) {
    backups_ = std::make_unique<TSaveBackups>(fs_, folder_, ParentFolder(target_),
                                              BaseName(target_), info_, state_folder, now);
  }
  return *backups_;
}

void TSaveFile::BackUpAndPut(std::span<const TPiece> contents, std::size_t prefix,
                             const RewriteOptions& options) {
  // What an earlier fill that was killed left beside the save goes now.
  RemoveStaleTemporaryFiles(fs_, folder_, BaseName(target_), options.Now);
  if (options.Backup) WriteSaveBackup(options);
  try {
    PutNewFile(contents, prefix);
  } catch (const FileError& e) {
    if (backup_.Path.empty()) throw;
    throw FileError(AfterFailedPut(e.what()));
  }
  if (options.Backup) Backups(options.StateFolder, options.Now).Prune(options.KeepBackups);
}

void TSaveFile::WriteSaveBackup(const RewriteOptions& options) {
  backup_ = Backups(options.StateFolder, options.Now).Keep(bytes_);
}

std::string TSaveFile::AfterFailedPut(const std::string& what) {
  // A backup that holds what the save still holds would be taken for the state before a fill
  // or restore that never happened: it goes, unless it was there before.
  constexpr std::string_view kDamaged = "; the save may be damaged";
  const bool said_unchanged = what.ends_with(kNothingChanged);
  if (said_unchanged || (!what.ends_with(kDamaged) && SaveAsRead())) {
    if (!backup_.Reused && backups_) backups_->DiscardNew();
    backup_ = {};
    return said_unchanged ? what : what + std::string(kNothingChanged);
  }
  return what + "; the backup " + backup_.Path + " was kept";
}

bool TSaveFile::SaveAsRead() {
  if (fd_ < 0) return false;
  FileInfo named;
  if (fs_.StatAt(folder_, BaseName(target_), &named) != 0 || named.Device != info_.Device ||
      named.Inode != info_.Inode || named.Size != bytes_.size()) {
    return false;
  }
  std::vector<std::uint8_t> now(bytes_.size());
  return ReadFully(fs_, fd_, 0, now) == 0 &&
         (now.empty() || std::memcmp(now.data(), bytes_.data(), bytes_.size()) == 0);
}

void TSaveFile::PutNewFile(std::span<const TPiece> contents, std::size_t prefix) {
  const ReplaceResult replaced = ReplaceFile(fs_, folder_, target_, fd_, info_, contents);
  if (replaced.outcome == ReplaceOutcome::Replaced) return;
  if (replaced.outcome == ReplaceOutcome::NotConfirmed) {
    throw FileError("the save was written but is not confirmed on disk (" +
                    MessageForErrno(replaced.error, ParentFolder(target_), fs_) + ")");
  }
  if (replaced.outcome == ReplaceOutcome::Changed) {
    throw FileError(kSaveChanged);
  }
  in_place_reason_ = InPlaceWords(replaced);
  // Rare enough (hard links, a folder that takes no file) that the tail may be a copy.
  const std::vector<std::uint8_t> tail = JoinedPieces(contents, prefix);
  bool changed = false;
  int error = RewriteInPlace(fs_, fd_, info_, prefix, tail, &changed);
  if (error == kFileChanged) {
    throw FileError(kSaveChanged);
  }
  if (error == 0) {
    // The descriptor that wrote: its close is the last word on whether the bytes got there.
    const int fd = fd_;
    fd_ = -1;
    error = fs_.Close(fd);
  }
  if (error != 0) {
    throw FileError(MessageForErrno(error, target_, fs_) +
                    (changed ? "; the save may be damaged" : "; nothing was changed"));
  }
}

void TSaveFile::Close() {
  // Only read from, or already synced: a failed close here loses nothing.
  backups_.reset();
  if (fd_ >= 0) fs_.Close(fd_);
  if (folder_ >= 0) fs_.Close(folder_);
  fd_ = folder_ = -1;
  bytes_.clear();
  bytes_.shrink_to_fit();
}

}  // namespace brimfill
