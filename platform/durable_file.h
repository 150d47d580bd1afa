#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace brimfill {

// Owns one descriptor of `fs`; closes it silently when it goes out of scope still open.
class ScopedFd {
public:
  ScopedFd(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd_ >= 0) fs_.Close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and returns the close's error (0 on success).
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return fs_.Close(fd);
  }

private:
  FileSystem& fs_;
  int fd_;
};

// Reads exactly `size` bytes from offset 0 into `out`: 0, an errno, or kShortRead.
// Never allocates more than `size` bytes.
int ReadAll(FileSystem& fs, int fd, std::uint64_t size, std::vector<std::uint8_t>* out);

// Fills `into` from `offset` on, continuing partial reads: 0, an errno, or kShortRead.
int ReadFully(FileSystem& fs, int fd, std::uint64_t offset, std::span<std::uint8_t> into);

// Writes all of `data` at `offset`, continuing partial writes: 0 or an errno
// (a write that stores nothing counts as ENOSPC). `*written` tells how far it got.
int WriteAll(FileSystem& fs, int fd, std::uint64_t offset, std::span<const std::uint8_t> data,
             std::size_t* written = nullptr);

// As WriteAll, for `pieces` written back to back in as few calls as the system allows, so that
// a new file made of ranges of the old one is never copied into a buffer of its own.
int WriteAllPieces(FileSystem& fs, int fd, std::uint64_t offset, std::span<const TPiece> pieces,
                   std::size_t* written = nullptr);

// The bytes of `pieces` from byte `from` of their whole on, in one block.
std::vector<std::uint8_t> JoinedPieces(std::span<const TPiece> pieces, std::size_t from = 0);

// A new version of the file `name` of the open folder `folder`, written under a hidden
// temporary name ".NAME.XXXXXX.tmp" in that folder and put in its place by Commit, so that the
// file is always either what it was or the complete new one. Every call works inside the
// folder opened once, so that a folder swapped meanwhile cannot redirect it. Going out of
// scope uncommitted removes the temporary file, and so do SIGINT, SIGTERM and SIGHUP.
class TAtomicFile {
public:
  TAtomicFile(FileSystem& fs, int folder, std::string name)
      : fs_(fs), folder_(folder), name_(std::move(name)) {}
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;
  ~TAtomicFile() { Discard(); }

  // Creates the temporary file with the permission bits `mode` (less the umask) under a name
  // not yet taken: 0 or the errno. It is empty until written, so the bits the file is to have
  // in the end expose nothing.
  int Create(mode_t mode);
  // The temporary file's descriptor, for its owner and permission bits; -1 once closed.
  int fd() const { return fd_; }
  // Writes all of `contents` from the start of the temporary file: 0 or the errno.
  int Write(std::span<const std::uint8_t> contents);
  int Write(std::span<const TPiece> contents);
  // Syncs and closes the temporary file: 0 or the errno. Commit does it when it was not done.
  int SyncAndClose();
  // Syncs and closes the temporary file, renames it over the file, then syncs the folder:
  // 0 or the errno. Committed() tells whether the rename was done, so that a failure after it
  // (the folder's sync) can be told from one that left the file as it was.
  int Commit();
  // As Commit, but to the new name `name` of the same folder, failing with EEXIST (the
  // temporary file kept for another try) when that name is taken.
  int CommitAs(const std::string& name);
  bool Committed() const { return committed_; }
  // Closes and removes an uncommitted temporary file now: 0 or the removal's errno.
  int Discard();

private:
  int Rename(const std::string& name, bool replace);

  FileSystem& fs_;
  int folder_;
  std::string name_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// Whether a new file must get its original's owner and group, or gets them where they may be
// given.
enum class OwnerRule { Required, WherePossible };

// Gives the file just created as `fd` (by TAtomicFile::Create with `bits` & 0777) the owner and
// group of `original` where they differ, then the permission bits `bits` where it lacks them
// (the umask took some, a set-id bit) or after an owner change, which may clear them. 0 or the
// errno of the failed call; under OwnerRule::Required an owner that cannot be given is EPERM at
// once, under WherePossible it is no failure.
int GiveOwnerAndBits(FileSystem& fs, int fd, const FileInfo& original, mode_t bits, OwnerRule rule);

// A temporary file older than this was left by a program that ended before it could remove it.
inline constexpr std::int64_t kStaleSeconds = 60;

// True when `entry` is a name TAtomicFile gives the temporary files of `name`.
bool IsTemporaryName(const std::string& entry, const std::string& name);

// Removes the temporary files of `name` in the open folder `folder` that are older than
// kStaleSeconds at `now` (seconds since 1970). Files it cannot look at or remove stay.
void RemoveStaleTemporaryFiles(FileSystem& fs, int folder, const std::string& name,
                               std::int64_t now);

// True when `now` is the file that `read` was taken of, unchanged since: the same device and
// inode, the same size, and the same times of the last change of its contents and of its status
// to the nanosecond. Another program's write in between changes at least one of them.
bool Unchanged(const FileInfo& read, const FileInfo& now);

// How a replace ended. Every outcome but Replaced and NotConfirmed left the file as it was;
// after FolderNotWritable, SharedLinks, OwnerNotKept and MountPoint the caller may rewrite it in
// place.
enum class ReplaceOutcome {
  Replaced,           // the file now holds the new contents, durably
  NotConfirmed,       // the new contents are in place, but the folder's sync failed
  Changed,            // the name no longer holds the file that was read, or it changed
  FolderNotWritable,  // no new file can be made beside it
  SharedLinks,        // other hard links would keep the old bytes
  OwnerNotKept,       // a new file could not get the file's owner and group
  MountPoint,         // the file is mounted on its name: a rename over it is refused
  AttributeNotKept,   // a new file could not get one of the file's extended attributes
  FlagsNotKept,       // a new file could not get the inode flags the file's owner set
};
struct ReplaceResult {
  ReplaceResult(ReplaceOutcome how = ReplaceOutcome::Replaced, int errno_value = 0,
                std::string name = {})
      : outcome(how), error(errno_value), attribute(std::move(name)) {}
  ReplaceOutcome outcome;
  int error;              // the errno of NotConfirmed, AttributeNotKept and FlagsNotKept
  std::string attribute;  // the attribute for AttributeNotKept
};

// Replaces the file at `path` (not a symbolic link), whose folder is open as `folder` and which
// is open as `fd`, with `contents` through a TAtomicFile, keeping the file's permission bits,
// owner and group, extended attributes (its access control list among them) and the inode
// flags of kOwnerFlags. `original` is the file as it was read: when, right before the rename,
// the name holds another file or that file is no longer Unchanged, nothing is renamed (Changed).
// A failure before the rename throws FileError and leaves the file as it was, with no temporary
// file behind.
ReplaceResult ReplaceFile(FileSystem& fs, int folder, const std::string& path, int fd,
                          const FileInfo& original, std::span<const TPiece> contents);
inline ReplaceResult ReplaceFile(FileSystem& fs, int folder, const std::string& path, int fd,
                                 const FileInfo& original, std::span<const std::uint8_t> contents) {
  const TPiece whole[] = {contents};
  return ReplaceFile(fs, folder, path, fd, original, std::span<const TPiece>(whole));
}

// Writes `contents` as the file `path` (or the file a symbolic link there names) through a
// TAtomicFile, so that it is either what it was or the complete new file. An existing file
// keeps its permission bits and, where it may be given, its owner; a new one gets `mode`.
// A path that names anything but a regular file is refused. Throws FileError on failure.
void WriteFileAtomically(FileSystem& fs, const std::string& path,
                         std::span<const std::uint8_t> contents, mode_t mode);

// Writes `tail` at `offset` of the file open for writing as `fd`, cuts the file after it and
// syncs: 0 or the errno, kFileChanged when the file is no longer Unchanged from `original`
// (looked at first). The room for a longer file is reserved next, only the bytes that differ
// are written, and SIGINT, SIGTERM and SIGHUP wait until the file is whole. `*changed` tells
// whether a byte of the file had (or may have) changed before a failure.
int RewriteInPlace(FileSystem& fs, int fd, const FileInfo& original, std::uint64_t offset,
                   std::span<const std::uint8_t> tail, bool* changed);


}  // namespace brimfill
