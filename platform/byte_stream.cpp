/*
 * Reads files whole or just their first bytes through a FileSystem, and reads a byte span as a
 * cursor. ReadWholeFile opens the path and stats the open descriptor. A FIFO, when allowed, is
 * then read in chunks up to the limit; a regular file is read by its stated size through ReadAll.
 * Every failure becomes a FileError naming the absolute path, while ReadFileHead reports any
 * failure as no value.
 */
#include "platform/byte_stream.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>

#include <sys/stat.h>

#include "platform/durable_file.h"
#include "platform/error.h"

namespace brimfill {

std::size_t TByteStream::Read(void* data, std::size_t size) {
  // Clamped to what is left, so the position never passes the end and a read at the end returns 0.
  const std::size_t n = std::min<std::size_t>(size, bytes_.size() - position_);
  if (n != 0) std::memcpy(data, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

namespace {

std::string TooLarge(const std::string& shown, std::uint64_t size, std::uint64_t limit) {
  // The limit shows in whole MiB, rounded down: 64 << 20 shows as 64.
  return shown + " is too large (" + std::to_string(size) + " bytes; at most " +
         std::to_string(limit >> 20) + " MiB is read)";
}

// Reads a pipe to its end, no more than `limit` bytes: 0 or an errno.
template <typename Shown>
int ReadStreamToEnd(FileSystem& fs, int fd, std::uint64_t limit, const Shown& shown,
                    std::vector<std::uint8_t>* out) {
  std::uint8_t chunk[65536];
  while (true) {
    std::size_t done = 0;
    // The offset passed is the count already read.
    const int error = fs.Read(fd, out->size(), chunk, sizeof chunk, &done);
    if (error != 0) return error;
    if (done == 0) return 0;
    // Checked before appending, so the vector never holds more than the limit.
    if (out->size() + done > limit) throw FileError(TooLarge(shown(), out->size() + done, limit));
    out->insert(out->end(), chunk, chunk + done);
  }
}

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(FileSystem& fs, const std::string& path,
                                        const ReadLimits& limits) {
  // The path as messages show it, made absolute only when one is needed.
  const auto shown = [&path] {
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).string();
  };
  // A stream waits for its writer; any other file is opened so that a FIFO cannot make it wait.
  int fd = -1;
  const OpenMode mode = limits.AllowStream ? OpenMode::ReadStream : OpenMode::ReadOnly;
  if (fs.Open(path, mode, &fd) != 0) throw FileError("Cannot open file " + shown());
  ScopedFd file(fs, fd);
  FileInfo info;
  std::vector<std::uint8_t> bytes;
  // The descriptor is stat'ed rather than the path, so the checks apply to the very file that was
  // opened.
  int error = fs.Stat(fd, &info);
  // Only bad_alloc is caught here; FileErrors pass through unchanged.
  try {
    if (error == 0 && S_ISDIR(info.Mode)) throw FileError("Cannot open file " + shown());
    if (error == 0 && S_ISFIFO(info.Mode) && limits.AllowStream) {
      error = ReadStreamToEnd(fs, fd, limits.MaxBytes, shown, &bytes);
    } else if (error == 0) {
      if (!S_ISREG(info.Mode)) throw FileError(shown() + " is not a regular file");
      if (info.Size > limits.MaxBytes) {
        throw FileError(TooLarge(shown(), info.Size, limits.MaxBytes));
      }
      error = ReadAll(fs, fd, info.Size, &bytes);
    }
  } catch (const std::bad_alloc&) {
    throw FileError("not enough memory to read " + shown());
  }
  // A failed close counts as a failed read, but only when the read itself succeeded.
  if (error == 0) error = file.Close();
  if (error != 0) {
    throw FileError("Cannot read file " + shown() + ": " + MessageForErrno(error, path, fs));
  }
  return bytes;
}

std::optional<std::vector<std::uint8_t>> ReadFileHead(FileSystem& fs, const std::string& path,
                                                      std::size_t size) {
  int fd = -1;
  if (fs.Open(path, OpenMode::ReadOnly, &fd) != 0) return std::nullopt;
  ScopedFd file(fs, fd);
  FileInfo info;
  std::vector<std::uint8_t> bytes;
  if (fs.Stat(fd, &info) != 0 || !S_ISREG(info.Mode) ||
      ReadAll(fs, fd, std::min<std::uint64_t>(size, info.Size), &bytes) != 0) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace brimfill
