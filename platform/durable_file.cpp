#include "platform/durable_file.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/bulk_memory.h"
#include "platform/error.h"

namespace brimfill {
namespace {

constexpr int kNameAttempts = 100;
constexpr std::size_t kCompareChunk = 64 * 1024;

// Holds SIGINT, SIGTERM and SIGHUP back while it lives: one that comes meanwhile takes effect
// when the object goes, once the file is whole again.
class TBlockedSignals {
public:
  TBlockedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~TBlockedSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  TBlockedSignals(const TBlockedSignals&) = delete;
  TBlockedSignals& operator=(const TBlockedSignals&) = delete;

private:
  sigset_t previous_;
};

// Writes the parts of `data` that differ from what the file holds at `offset`: each run of
// differing bytes, runs closer than kJoinGap joined, so that bytes that happen to match after a
// shift do not split the write into many small ones. 0 or the errno; `*changed` is set once a
// byte has been written.
int WriteDifferences(FileSystem& fs, int fd, std::uint64_t offset,
                     std::span<const std::uint8_t> data, bool* changed) {
  constexpr std::size_t kJoinGap = 64;
  std::vector<std::uint8_t> now;
  for (std::size_t at = 0; at < data.size(); at += kCompareChunk) {
    const std::size_t size = std::min(kCompareChunk, data.size() - at);
    now.assign(size, 0);
    std::size_t got = 0;
    while (got < size) {
      std::size_t done = 0;
      const int error = fs.Read(fd, offset + at + got, now.data() + got, size - got, &done);
      if (error != 0) return error;
      if (done == 0) break;  // past the end: every byte left differs
      got += done;
    }
    const auto differs = [&](std::size_t i) { return i >= got || now[i] != data[at + i]; };
    for (std::size_t i = 0; i < size;) {
      if (!differs(i)) {
        ++i;
        continue;
      }
      // A run from i, until kJoinGap equal bytes in a row (or the block's end).
      std::size_t end = i + 1;
      for (std::size_t equal = 0; end + equal < size && equal < kJoinGap;) {
        if (differs(end + equal)) {
          end += equal + 1;
          equal = 0;
        } else {
          ++equal;
        }
      }
      std::size_t written = 0;
      const int error = WriteAll(fs, fd, offset + at + i, data.subspan(at + i, end - i), &written);
      if (written != 0) *changed = true;
      if (error != 0) return error;
      i = end;
    }
  }
  return 0;
}

// Throws for a temporary file that could not be made beside `path`: a name that leaves no
// room for the temporary name's additions gets words of its own.
[[noreturn]] void ThrowNotCreated(int error, const std::string& path, FileSystem& fs) {
  if (error == ENAMETOOLONG) {
    throw FileError("the name is too long for the temporary file beside it");
  }
  ThrowForErrno(error, path, fs);
}

// Errors that say a file system or a user cannot have an attribute or a flag, as opposed to
// one that failed.
bool Unsupported(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP ||
         error == ENOTTY || error == EINVAL || error == ENOSYS;
}

// Gives `to` the extended attributes of `from` and the inode flags of kOwnerFlags it has:
// Replaced when all were given, else why not. A failed call throws as for `path`.
ReplaceResult CopyAttributes(FileSystem& fs, int from, int to, const std::string& path) {
  std::vector<std::string> names;
  int error = fs.ListAttributes(from, &names);
  if (error != 0) ThrowForErrno(error, path, fs);
  for (const std::string& name : names) {
    std::string value;
    error = fs.GetAttribute(from, name, &value);
    if (error == ENODATA) continue;  // gone meanwhile
    if (error != 0) ThrowForErrno(error, path, fs);
    error = fs.SetAttribute(to, name, value);
    if (Unsupported(error)) return {ReplaceOutcome::AttributeNotKept, error, name};
    if (error != 0) ThrowForErrno(error, path, fs);
  }
  unsigned flags = 0;
  error = fs.GetFlags(from, &flags);
  if (Unsupported(error)) return {};  // a file system without inode flags
  if (error != 0) ThrowForErrno(error, path, fs);
  if ((flags & kOwnerFlags) == 0) return {};
  unsigned made = 0;
  error = fs.GetFlags(to, &made);
  if (error == 0) error = fs.SetFlags(to, (made & ~kOwnerFlags) | (flags & kOwnerFlags));
  if (Unsupported(error)) return {ReplaceOutcome::FlagsNotKept, error};
  if (error != 0) ThrowForErrno(error, path, fs);
  return {};
}

}  // namespace

int ReadAll(FileSystem& fs, int fd, std::uint64_t size, std::vector<std::uint8_t>* out) {
  out->clear();
  out->reserve(static_cast<std::size_t>(size));
  PopulatePages(out->data(), out->capacity());
  out->resize(static_cast<std::size_t>(size));
  return ReadFully(fs, fd, 0, *out);
}

int ReadFully(FileSystem& fs, int fd, std::uint64_t offset, std::span<std::uint8_t> into) {
  std::size_t total = 0;
  while (total < into.size()) {
    std::size_t done = 0;
    const int error = fs.Read(fd, offset + total, into.data() + total, into.size() - total, &done);
    if (error != 0) return error;
    if (done == 0) return kShortRead;
    total += done;
  }
  return 0;
}

int WriteAll(FileSystem& fs, int fd, std::uint64_t offset, std::span<const std::uint8_t> data,
             std::size_t* written) {
  std::size_t total = 0;
  int error = 0;
  while (total < data.size()) {
    std::size_t done = 0;
    error = fs.Write(fd, offset + total, data.data() + total, data.size() - total, &done);
    if (error == 0 && done == 0) error = ENOSPC;
    if (error != 0) break;
    total += done;
  }
  if (written != nullptr) *written = total;
  return error;
}

int WriteAllPieces(FileSystem& fs, int fd, std::uint64_t offset, std::span<const TPiece> pieces,
                   std::size_t* written) {
  std::vector<TPiece> left(pieces.begin(), pieces.end());
  std::size_t remaining = 0;
  for (const TPiece& piece : left) remaining += piece.size();
  std::size_t first = 0;
  std::size_t total = 0;
  int error = 0;
  while (remaining > 0) {
    while (left[first].empty()) ++first;
    std::size_t done = 0;
    error = fs.WriteVector(fd, offset + total, std::span<const TPiece>(left).subspan(first), &done);
    if (error == 0 && done == 0) error = ENOSPC;
    if (error != 0) break;
    total += done;
    remaining -= done;
    // Past the pieces written whole, and into the one cut short.
    for (; done > 0 && done >= left[first].size(); ++first) done -= left[first].size();
    if (done > 0) left[first] = left[first].subspan(done);
  }
  if (written != nullptr) *written = total;
  return error;
}

std::vector<std::uint8_t> JoinedPieces(std::span<const TPiece> pieces, std::size_t from) {
  std::size_t size = 0;
  for (const TPiece& piece : pieces) size += piece.size();
  std::vector<std::uint8_t> joined;
  joined.reserve(size > from ? size - from : 0);
  for (TPiece piece : pieces) {
    const std::size_t skip = std::min(from, piece.size());
    from -= skip;
    joined.insert(joined.end(), piece.begin() + static_cast<std::ptrdiff_t>(skip), piece.end());
  }
  return joined;
}

int TAtomicFile::Create(mode_t mode) {
  // A signal between the creation and the arming of its removal would leave the file behind.
  TBlockedSignals blocked;
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    temp_ = "." + name_ + "." + fs_.UniqueSuffix() + ".tmp";
    error = fs_.CreateAt(folder_, temp_, mode, &fd_);
  }
  if (error != 0) {
    fd_ = -1;
    temp_.clear();
    return error;
  }
  // Until it is renamed or removed, a signal that ends the program takes it along.
  fs_.RemoveOnSignal(folder_, temp_);
  return 0;
}

int TAtomicFile::Write(std::span<const std::uint8_t> contents) {
  return WriteAll(fs_, fd_, 0, contents);
}

int TAtomicFile::Write(std::span<const TPiece> contents) {
  return WriteAllPieces(fs_, fd_, 0, contents);
}

int TAtomicFile::SyncAndClose() {
  if (fd_ < 0) return 0;
  int error = fs_.Sync(fd_);
  if (error != 0) return error;
  const int fd = fd_;
  fd_ = -1;
  return fs_.Close(fd);
}

int TAtomicFile::Commit() { return Rename(name_, true); }

int TAtomicFile::CommitAs(const std::string& name) { return Rename(name, false); }

int TAtomicFile::Rename(const std::string& name, bool replace) {
  int error = SyncAndClose();
  if (error != 0) return error;
  if ((error = fs_.RenameAt(folder_, temp_, name, replace)) != 0) return error;
  fs_.RemoveOnSignal(folder_, "");
  committed_ = true;
  // The new file is in place; only the folder entry's durability is left to confirm.
  return fs_.Sync(folder_);
}

int TAtomicFile::Discard() {
  if (fd_ >= 0) {
    fs_.Close(fd_);
    fd_ = -1;
  }
  if (committed_ || temp_.empty()) return 0;
  const int error = fs_.RemoveAt(folder_, temp_);
  fs_.RemoveOnSignal(folder_, "");
  temp_.clear();
  return error;
}

int GiveOwnerAndBits(FileSystem& fs, int fd, const FileInfo& original, mode_t bits,
                     OwnerRule rule) {
  FileInfo made;
  int error = fs.Stat(fd, &made);
  if (error != 0) return error;
  bool chowned = false;
  if (made.Owner != original.Owner || made.Group != original.Group) {
    error = fs.Chown(fd, original.Owner, original.Group);
    if (error == EPERM && rule == OwnerRule::WherePossible) error = 0;
    if (error != 0) return error;
    chowned = true;
  }
  if (chowned || (made.Mode & 07777) != bits) return fs.Chmod(fd, bits);
  return 0;
}

bool Unchanged(const FileInfo& read, const FileInfo& now) {
  return now.Device == read.Device && now.Inode == read.Inode && now.Size == read.Size &&
         now.Modified == read.Modified && now.ModifiedNanos == read.ModifiedNanos &&
         now.Changed == read.Changed && now.ChangedNanos == read.ChangedNanos;
}

bool IsTemporaryName(const std::string& entry, const std::string& name) {
  constexpr std::size_t kSuffix = 6;
  const std::string head = "." + name + ".";
  if (entry.size() != head.size() + kSuffix + 4 || entry.compare(0, head.size(), head) != 0 ||
      entry.compare(entry.size() - 4, 4, ".tmp") != 0) {
    return false;
  }
  for (std::size_t i = head.size(); i < head.size() + kSuffix; ++i) {
    if (std::isalnum(static_cast<unsigned char>(entry[i])) == 0) return false;
  }
  return true;
}

void RemoveStaleTemporaryFiles(FileSystem& fs, int folder, const std::string& name,
                               std::int64_t now) {
  std::vector<std::string> entries;
  if (fs.ListFolder(folder, &entries) != 0) return;
  for (const std::string& entry : entries) {
    if (!IsTemporaryName(entry, name)) continue;
    FileInfo info;
    if (fs.StatAt(folder, entry, &info) != 0 || !S_ISREG(info.Mode)) continue;
    if (info.Modified < now - kStaleSeconds) fs.RemoveAt(folder, entry);
  }
}

ReplaceResult ReplaceFile(FileSystem& fs, int folder, const std::string& path, int fd,
                          const FileInfo& original, std::span<const TPiece> contents) {
  // Another hard link would keep the old bytes and lose the new ones: keep the identity.
  if (original.Links > 1) return {ReplaceOutcome::SharedLinks};

  TAtomicFile file(fs, folder, BaseName(path));
  const mode_t bits = original.Mode & 07777;
  int error = file.Create(bits & 0777);
  if (error == EACCES || error == EPERM) return {ReplaceOutcome::FolderNotWritable};
  if (error != 0) ThrowNotCreated(error, path, fs);

  error = GiveOwnerAndBits(fs, file.fd(), original, bits, OwnerRule::Required);
  if (error == EPERM) {
    // The owner cannot be kept: a replace would hand the file to someone else.
    if ((error = file.Discard()) != 0) ThrowForErrno(error, path, fs);
    return {ReplaceOutcome::OwnerNotKept};
  }
  if (error != 0) ThrowForErrno(error, path, fs);
  // After the permission bits, which an access control list adjusts, and before the contents,
  // as some flags can only be given to an empty file.
  const ReplaceResult copied = CopyAttributes(fs, fd, file.fd(), path);
  if (copied.outcome != ReplaceOutcome::Replaced) {
    if ((error = file.Discard()) != 0) ThrowForErrno(error, path, fs);
    return copied;
  }
  if ((error = file.Write(contents)) != 0) ThrowForErrno(error, path, fs);
  if ((error = file.SyncAndClose()) != 0) ThrowForErrno(error, path, fs);
  // Right before the rename, the name must still hold the file that was read, unchanged: else
  // the new bytes would go over someone else's file, or over another program's write to this
  // one (the game's, say), which would be lost.
  FileInfo now;
  error = fs.StatAt(folder, BaseName(path), &now);
  if (error == ENOENT || (error == 0 && !Unchanged(original, now))) {
    return {ReplaceOutcome::Changed};
  }
  if (error != 0) ThrowForErrno(error, path, fs);
  if ((error = file.Commit()) != 0) {
    // A file mounted on its own name (a bind mount) cannot be renamed over.
    if (!file.Committed() && error == EBUSY) return {ReplaceOutcome::MountPoint};
    if (!file.Committed()) ThrowForErrno(error, path, fs);
    return {ReplaceOutcome::NotConfirmed, error};
  }
  return {ReplaceOutcome::Replaced};
}

void WriteFileAtomically(FileSystem& fs, const std::string& path,
                         std::span<const std::uint8_t> contents, mode_t mode) {
  // A symbolic link is followed, as a fill follows one: the file it names is replaced.
  std::string target;
  int error = fs.Resolve(path, &target);
  if (error == ENOENT) {
    target = path;  // a new file (or a link to nowhere, refused below)
  } else if (error != 0) {
    ThrowForErrno(error, path, fs);
  }
  int folder_fd = -1;
  if ((error = fs.Open(ParentFolder(target), OpenMode::Folder, &folder_fd)) != 0) {
    ThrowForErrno(error, path, fs);
  }
  ScopedFd folder(fs, folder_fd);
  FileInfo existing;
  const std::string name = BaseName(target);
  error = fs.StatAt(folder_fd, name, &existing);
  const bool exists = error == 0;
  if (error != 0 && error != ENOENT) ThrowForErrno(error, path, fs);
  // A device, a pipe or a folder is never replaced by a regular file.
  if (exists && !S_ISREG(existing.Mode)) {
    throw FileError("not a regular file; nothing was written");
  }

  // An existing file keeps its permission bits; a new one gets `mode`.
  if (exists) mode = existing.Mode & 07777;
  TAtomicFile file(fs, folder_fd, name);
  if ((error = file.Create(mode & 0777)) != 0) ThrowNotCreated(error, path, fs);
  // An existing file keeps its owner where that may be given.
  error = exists ? GiveOwnerAndBits(fs, file.fd(), existing, mode, OwnerRule::WherePossible)
                 : fs.Chmod(file.fd(), mode);
  if (error != 0) ThrowForErrno(error, path, fs);
  if ((error = file.Write(contents)) != 0) ThrowForErrno(error, path, fs);
  if ((error = file.Commit()) != 0) {
    if (!file.Committed()) ThrowForErrno(error, path, fs);
    throw FileError("the file was written but is not confirmed on disk (" +
                    MessageForErrno(error, ParentFolder(target), fs) + ")");
  }
}

int RewriteInPlace(FileSystem& fs, int fd, const FileInfo& original, std::uint64_t offset,
                   std::span<const std::uint8_t> tail, bool* changed) {
  *changed = false;
  // Another program's write since the read would be mixed with this one.
  FileInfo now;
  int error = fs.Stat(fd, &now);
  if (error != 0) return error;
  if (!Unchanged(original, now)) return kFileChanged;

  // The room first: a full disk or a file-size limit refuses the rewrite before a byte changes.
  const std::uint64_t size = offset + tail.size();
  if (size > now.Size && (error = fs.Reserve(fd, size)) != 0) {
    fs.Truncate(fd, now.Size);  // a reservation cut short may have grown the file
    return error;
  }
  // Only the bytes that differ (the kept items before the first change are the same), and no
  // signal ends the program half way.
  TBlockedSignals blocked;
  error = WriteDifferences(fs, fd, offset, tail, changed);
  if (error == 0 && size < now.Size && (error = fs.Truncate(fd, size)) != 0) *changed = true;
  if (error == 0) error = fs.Sync(fd);
  // Nothing written yet: give back the reserved room, so that the file is as it was.
  if (error != 0 && !*changed && size > now.Size && fs.Truncate(fd, now.Size) != 0) {
    *changed = true;
  }
  return error;
}

}  // namespace brimfill
