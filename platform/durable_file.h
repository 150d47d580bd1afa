#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace brimfill {

// The error value ReadAll gives when a file ends before the bytes asked for.
inline constexpr int kShortRead = -1;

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

// Writes all of `data` at `offset`, continuing partial writes: 0 or an errno
// (a write that stores nothing counts as ENOSPC). `*written` tells how far it got.
int WriteAll(FileSystem& fs, int fd, std::uint64_t offset, std::span<const std::uint8_t> data,
             std::size_t* written = nullptr);

// Whether a replace happened, or why it would change the file's identity (nothing was changed).
enum class ReplaceOutcome {
  Replaced,           // the file now holds the new contents, durably
  FolderNotWritable,  // no new file can be made beside it
  SharedLinks,        // other hard links would keep the old bytes
  OwnerNotKept,       // a new file could not get the file's owner and group
};

// Words for why a file is rewritten in place rather than replaced, e.g. "the save has other
// hard links"; empty for Replaced.
const char* InPlaceReason(ReplaceOutcome outcome);

// Replaces the file at `path` (not a symbolic link) with `contents` through a hidden
// temporary file in the same folder, keeping the file's permission bits, owner and group.
// Any failure up to the rename leaves the file as it was and no temporary file behind.
// A failure of the folder's sync after the rename is reported as not confirmed on disk.
ReplaceOutcome ReplaceFile(FileSystem& fs, const std::string& path, const FileInfo& original,
                           std::span<const std::uint8_t> contents);

// Writes `contents` as the file `path` through a hidden temporary file beside it and a rename,
// so that `path` is either what it was or the complete new file; for files the project makes
// itself (a new file gets `mode`, no owner is kept). Removes the temporary file on failure.
void WriteFileAtomically(FileSystem& fs, const std::string& path,
                         std::span<const std::uint8_t> contents, mode_t mode);

// Writes `tail` at `offset` of the file at `path`, cuts the file after it and syncs.
// A failure once the first byte has changed says "; the save may be damaged".
void RewriteInPlace(FileSystem& fs, const std::string& path, const FileInfo& original,
                    std::uint64_t offset, std::span<const std::uint8_t> tail);

// Writes `contents` as a new file NAME.YYYYMMDD-HHMMSS.bak beside `path` (-2, -3, … before
// ".bak" when the name is taken), synced with its folder, with the save's permission bits and,
// where it may be given, its owner. Returns its path.
std::string WriteBackup(FileSystem& fs, const std::string& path, const FileInfo& original,
                        std::span<const std::uint8_t> contents, std::time_t now);

}  // namespace brimfill
