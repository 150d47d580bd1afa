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
#include "platform/durable_file.h"
#include "platform/error.h"

namespace brimfill {
namespace {

// The first read of a file larger than any save: enough to decide on it.
constexpr std::size_t kFirstRead = 64 * 1024;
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
  allow_raw_ = allow_raw;
  backup_ = {};
  unchanged_ = false;
  target_ = SavePath;
  OpenInFolder();
  LockAsNamed();
  ReadBounded();
}

void TSaveFile::Fail(int error, const std::string& path) const {
  // Words for the failures a player meets; a bare section keeps the system's plain numbers.
  if (allow_raw_) ThrowForErrno(error, path, fs_);
  throw FileError(SaveErrorText(error, path, fs_));
}

void TSaveFile::OpenInFolder() {
  // The folder is opened once: the rewrite makes, renames and syncs its files inside this very
  // folder, even if the path comes to name another one meanwhile.
  const auto open_folder = [&] {
    int error = fs_.Open(ParentFolder(target_), OpenMode::Folder, &folder_);
    if (error != 0) {
      folder_ = -1;
      Fail(error, target_);
    }
  };
  open_folder();
  int error = fs_.OpenAt(folder_, BaseName(target_), OpenMode::ReadWrite, &fd_);
  if (error == ELOOP) {
    // A symbolic link, which is never opened: the save is the file it leads to, in that file's
    // own folder.
    if ((error = fs_.Resolve(path_, &target_)) != 0) Fail(error, path_);
    fs_.Close(folder_);
    folder_ = -1;
    open_folder();
    error = fs_.OpenAt(folder_, BaseName(target_), OpenMode::ReadWrite, &fd_);
  }
  open_error_ = error;
}

void TSaveFile::RefuseUnfit() const {
  // What no fill may take, from how the file is now. Permission bits that let nobody write
  // the file refuse it even to root, whom they do not stop: a player may have made the save
  // read-only to protect it (a file system that only reads writes nothing, and takes it). A
  // folder, FIFO or device is no save, and is never read.
  if (fs_.Writable() && (info_.Mode & 0222) == 0) Fail(EACCES, target_);
  if (const std::optional<std::string> why = NotARegularFile(info_)) throw FileError(*why);
}

void TSaveFile::LockAsNamed() {
  const std::string name = BaseName(target_);
  int error = open_error_;
  // The save stays locked from before the read to the end of the write, so that two fills of
  // it run one after the other. One that finished meanwhile may have put a new file under the
  // name: then the lock is taken again on that one.
  for (int attempt = 0;; ++attempt) {
    if (error != 0) {
      fd_ = -1;
      if (error == EPERM) RefuseMarkedSave(name);
      Fail(error, target_);
    }
    // The lock is tried first and the file as it is once locked decides. Only a lock that
    // cannot be had at once makes the file be looked at before the wait, so that a FIFO or a
    // device that another program holds is refused in words rather than after the wait.
    if ((error = fs_.Lock(fd_, 0)) != 0) {
      if (const int stat_error = fs_.Stat(fd_, &info_); stat_error != 0) Fail(stat_error, target_);
      RefuseUnfit();
      if (error == EWOULDBLOCK) error = fs_.Lock(fd_, kLockWaitMs);
    }
    if (error == EWOULDBLOCK) {
      throw FileError("the save is being filled by another program; nothing was changed");
    }
    if (error != 0) ThrowForErrno(error, target_, fs_);
    if ((error = fs_.Stat(fd_, &info_)) != 0) Fail(error, target_);
    RefuseUnfit();
    FileInfo named;
    if ((error = fs_.StatAt(folder_, name, &named)) != 0) ThrowForErrno(error, target_, fs_);
    if (named.Device == info_.Device && named.Inode == info_.Inode) return;
    if (attempt == 10) throw FileError(kSaveChanged);
    fs_.Close(fd_);
    error = fs_.OpenAt(folder_, name, OpenMode::ReadWrite, &fd_);
  }
}

void TSaveFile::ReadBounded() {
  if (info_.Size > static_cast<std::uint64_t>(INT32_MAX)) {
    throw FileError("File too large to be a save (" + std::to_string(info_.Size) + " bytes)");
  }
  // What decides comes first: a file no larger than any save can be is read whole in one
  // call (a bounded cost if it turns out to be none); of a larger one, the first part with the
  // signature decides before the rest of a file that may be anything at all is read.
  const auto size = static_cast<std::size_t>(info_.Size);
  try {
    bytes_.resize(size <= kMaxSaveSize ? size : kFirstRead);
    int error = ReadFully(fs_, fd_, 0, bytes_);
    if (error != 0) ThrowForErrno(error, target_, fs_);
    if (std::optional<std::string> why = WhyNotRead(bytes_, size, allow_raw_)) {
      ThrowRefusal(std::move(*why));
    }
    const std::size_t first = bytes_.size();
    bytes_.resize(size);
    const std::span<std::uint8_t> rest(bytes_.data() + first, size - first);
    if ((error = ReadFully(fs_, fd_, first, rest)) != 0) ThrowForErrno(error, target_, fs_);
  } catch (const std::bad_alloc&) {
    throw FileError("not enough memory to read the file (" + std::to_string(size) +
                    " bytes); nothing was changed");
  }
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

void TSaveFile::Put(const TNewFile& contents, const RewriteOptions& options) {
  // The pieces that are the bytes read at their own place lead the file: a rewrite in place
  // starts after them.
  const std::span<const TPiece> pieces = contents.Pieces();
  std::size_t prefix = 0;
  for (const TPiece& piece : pieces) {
    if (piece.data() != bytes_.data() + prefix || prefix + piece.size() > bytes_.size()) break;
    prefix += piece.size();
  }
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

void RewriteList(TSaveFile& file, const TParsedSave& save, std::span<const TRange> kept,
                 std::size_t kept_count, const TNewImages& added, const RewriteOptions& options) {
  // A file no format took has only its refusal.
  if (save.Format == nullptr) throw FileError(save.Refusal->Message());
  file.Put(save.Format->Layout(save, file.FileBytes(), kept, kept_count, added), options);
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
