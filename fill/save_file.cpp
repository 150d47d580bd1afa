#include "fill/save_file.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <span>
#include <string>

#include "platform/coding.h"
#include "platform/durable_file.h"
#include "platform/error.h"

namespace brimfill {
namespace {

constexpr std::uint8_t kSignature[4] = {0x55, 0xAA, 0x55, 0xAA};
constexpr std::uint32_t kVersion71 = 71;
constexpr std::int64_t kImageSize = 27;
// The most items one fill adds: every cell of the three containers and the required item.
constexpr std::size_t kFillRoom = (40 + 24 + 12 + 1) * kImageSize;
// How long a fill waits for another one of the same save to finish.
constexpr int kLockWaitMs = 5000;

[[noreturn]] void Refuse(const std::string& why) { throw FileError(why + "; nothing was changed"); }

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

// Writes `bytes` as a new file NAME.YYYYMMDD-HHMMSS.bak beside the save at `path`, whose folder
// is open as `folder` (-2, -3, … before ".bak" when the name is taken), with the save's
// permission bits and, where it may be given, its owner. It is written under a temporary name
// and renamed, so that the name only ever holds a whole backup. Returns its path.
std::string WriteBackup(FileSystem& fs, int folder, const std::string& path,
                        const FileInfo& original, std::span<const std::uint8_t> bytes,
                        std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string stem = BaseName(path) + "." + stamp;
  const std::string shown = ParentFolder(path) + "/" + stem + ".bak";
  const auto fail = [&](int error) {
    throw FileError("cannot write the backup " + shown + ": " + MessageForErrno(error, shown, fs));
  };
  TAtomicFile file(fs, folder, BaseName(path));
  int error = file.Create();
  if (error != 0) fail(error);
  // The save's owner where it can be given (root filling a player's save), so that the player
  // can read the backup; a backup that stays ours is no failure.
  FileInfo made;
  if ((error = fs.Stat(file.fd(), &made)) != 0) fail(error);
  if (made.Owner != original.Owner || made.Group != original.Group) {
    error = fs.Chown(file.fd(), original.Owner, original.Group);
    if (error != 0 && error != EPERM) fail(error);
  }
  if ((error = fs.Chmod(file.fd(), original.Mode & 0777)) != 0) fail(error);
  if ((error = file.Write(bytes)) != 0) fail(error);
  constexpr int kNames = 100;
  std::string name;
  error = EEXIST;
  for (int n = 1; n <= kNames && error == EEXIST; ++n) {
    name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".bak";
    error = file.CommitAs(name);
  }
  if (error == EEXIST) {
    throw FileError("cannot write the backup " + shown + ": no free backup name (" +
                    std::to_string(kNames) + " backups of the same second)");
  }
  if (error != 0) {
    // The backup's name must last before the save changes.
    if (file.Committed()) fs.RemoveAt(folder, name);
    fail(error);
  }
  return ParentFolder(path) + "/" + name;
}

}  // namespace

void TSaveFile::Open(const std::string& SavePath) {
  Close();
  path_ = SavePath;
  int error = fs_.Resolve(SavePath, &target_);
  if (error != 0) ThrowForErrno(error, SavePath, fs_);
  // The folder is opened once: the rewrite makes, renames and syncs its files inside this very
  // folder, even if the path comes to name another one meanwhile.
  if ((error = fs_.Open(ParentFolder(target_), OpenMode::Folder, &folder_)) != 0) {
    folder_ = -1;
    ThrowForErrno(error, target_, fs_);
  }
  // The save stays locked from before the read to the end of the write, so that two fills of
  // it run one after the other. One that finished meanwhile may have put a new file under the
  // name: then the lock is taken again on that one.
  const std::string name = BaseName(target_);
  for (int attempt = 0;; ++attempt) {
    if ((error = fs_.OpenAt(folder_, name, OpenMode::ReadWrite, &fd_)) != 0) {
      fd_ = -1;
      if (error == EPERM) RefuseMarkedSave(name);
      ThrowForErrno(error, target_, fs_);
    }
    if ((error = fs_.Lock(fd_, kLockWaitMs)) == EWOULDBLOCK) {
      throw FileError("the save is being filled by another program; nothing was changed");
    }
    if (error != 0) ThrowForErrno(error, target_, fs_);
    if ((error = fs_.Stat(fd_, &info_)) != 0) ThrowForErrno(error, target_, fs_);
    FileInfo named;
    if ((error = fs_.StatAt(folder_, name, &named)) != 0) ThrowForErrno(error, target_, fs_);
    if (named.Device == info_.Device && named.Inode == info_.Inode) break;
    if (attempt == 10) {
      throw FileError("the save changed while it was being filled; nothing was changed");
    }
    fs_.Close(fd_);
    fd_ = -1;
  }
  if (info_.Size > static_cast<std::uint64_t>(INT32_MAX)) {
    throw FileError("File too large to be a save (" + std::to_string(info_.Size) + " bytes)");
  }
  // Room for the images a fill adds, so that the rewrite can build the new file in place.
  bytes_.reserve(static_cast<std::size_t>(info_.Size) + kFillRoom);
  if ((error = ReadAll(fs_, fd_, info_.Size, &bytes_)) != 0) ThrowForErrno(error, target_, fs_);
  SaveSize = static_cast<std::int32_t>(info_.Size);
}

void TSaveFile::RefuseMarkedSave(const std::string& name) {
  int fd = -1;
  if (fs_.OpenAt(folder_, name, OpenMode::ReadOnly, &fd) != 0) return;
  unsigned flags = 0;
  const int error = fs_.GetFlags(fd, &flags);
  fs_.Close(fd);
  if (error != 0) return;
  if ((flags & kFlagImmutable) != 0) Refuse("the save is marked immutable (chattr +i)");
  if ((flags & kFlagAppendOnly) != 0) Refuse("the save is marked append-only (chattr +a)");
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
    const unsigned word = DecodeFixed16(bytes_.data() + at);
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

void TSaveFile::CheckSection(bool allow_raw) const {
  const bool signed_save = bytes_.size() >= 4 && std::memcmp(bytes_.data(), kSignature, 4) == 0;
  if (!signed_save) {
    if (!allow_raw) Refuse("not a save file (no save signature)");
    return;
  }
  if (bytes_.size() < 8) Refuse("not a version 1.00–1.06 save (no version)");
  const std::uint32_t version = DecodeFixed32(bytes_.data() + 4);
  if (version != kVersion71) {
    Refuse("not a version 1.00–1.06 save (version " + std::to_string(version) + ")");
  }
  const auto count_pos = static_cast<std::size_t>(CountPos);
  if (bytes_[count_pos - 2] != 0x4A || bytes_[count_pos - 1] != 0x4D) {
    Refuse("holds items that cannot be read safely (no item list header before the items)");
  }
  const unsigned stored = DecodeFixed16(bytes_.data() + count_pos);
  const auto found = static_cast<unsigned>((SaveSize - 12 - FirstItemPos) / kImageSize);
  if (stored != found) {
    Refuse("holds items that cannot be read safely (stored count " + std::to_string(stored) +
           ", found " + std::to_string(found) + ")");
  }
  if (std::memcmp(bytes_.data() + SaveSize - 12, SectionTrailer.data(), SectionTrailer.size()) != 0) {
    Refuse("holds items that cannot be read safely (the item list does not end with the usual "
           "trailer)");
  }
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
    throw FileError("the item section would hold " + std::to_string(total) +
                    " items and the limit is 65535; nothing was changed");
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
  PutFixed16(contents, static_cast<std::uint16_t>(total));
  // The images go straight into the new file's buffer: one copy of a large section, not two.
  section_ = std::move(contents);
  for (const auto* list : Lists) WriteItems(*list);
  contents = std::move(section_);
  section_.clear();
  contents.insert(contents.end(), SectionTrailer.begin(), SectionTrailer.end());
  if (options.DryRun) return;

  // What an earlier fill that was killed left beside the save goes now.
  RemoveStaleTemporaryFiles(fs_, folder_, BaseName(target_), options.Now);
  if (options.Backup) backup_ = WriteBackup(fs_, folder_, target_, info_, bytes_, options.Now);
  try {
    PutNewFile(contents, prefix);
  } catch (const FileError& e) {
    if (backup_.empty()) throw;
    throw FileError(std::string(e.what()) + "; the backup " + backup_ + " was kept");
  }
}

void TSaveFile::PutNewFile(const std::vector<std::uint8_t>& contents, std::size_t prefix) {
  const ReplaceResult replaced = ReplaceFile(fs_, folder_, target_, fd_, info_, contents);
  if (replaced.outcome == ReplaceOutcome::Replaced) return;
  if (replaced.outcome == ReplaceOutcome::NotConfirmed) {
    throw FileError("the save was written but is not confirmed on disk (" +
                    MessageForErrno(replaced.error, ParentFolder(target_), fs_) + ")");
  }
  if (replaced.outcome == ReplaceOutcome::Changed) {
    throw FileError("the save changed while it was being filled; nothing was changed");
  }
  in_place_reason_ = InPlaceWords(replaced);
  const std::span<const std::uint8_t> tail(contents.data() + prefix, contents.size() - prefix);
  bool changed = false;
  int error = RewriteInPlace(fs_, fd_, info_, prefix, tail, &changed);
  if (error == kFileChanged) {
    throw FileError("the save changed while it was being filled; nothing was changed");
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
  if (fd_ >= 0) fs_.Close(fd_);
  if (folder_ >= 0) fs_.Close(folder_);
  fd_ = folder_ = -1;
  bytes_.clear();
  bytes_.shrink_to_fit();
}

}  // namespace brimfill
