#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace brimfill {

// A read-only stream over bytes held in memory elsewhere, which must outlive it.
class TByteStream {
public:
  explicit TByteStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Copies up to `size` bytes to `data` and advances; returns how many were copied.
  std::size_t Read(void* data, std::size_t size);
  std::uint64_t Position() const { return position_; }
  std::uint64_t Remaining() const { return bytes_.size() - position_; }
  // The bytes not read yet; Skip(n) passes over n of them (at most Remaining()).
  std::span<const std::uint8_t> Rest() const { return bytes_.subspan(position_); }
  void Skip(std::size_t size) {
    position_ += std::min<std::size_t>(size, bytes_.size() - position_);
  }

private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// What ReadWholeFile accepts.
struct ReadLimits {
  std::uint64_t MaxBytes = 64ULL << 20;  // a larger file is refused by its size, unread
  bool AllowStream = false;              // a FIFO is read to its end, not refused
};

// Opens `path` read-only and reads all of it. Fails with "Cannot open file PATH" (PATH made
// absolute) when the file cannot be opened or is a folder, "PATH is not a regular file" for a
// device, socket or (unless allowed) FIFO, "PATH is too large …" past the limit, and "not
// enough memory to read PATH" when the memory cannot be had.
std::vector<std::uint8_t> ReadWholeFile(FileSystem& fs, const std::string& path,
                                        const ReadLimits& limits = {});

// The first `size` bytes of the regular file at `path` (all of a shorter one), opened
// read-only; nothing when it cannot be opened or read, or is no regular file.
std::optional<std::vector<std::uint8_t>> ReadFileHead(FileSystem& fs, const std::string& path,
                                                      std::size_t size);

}  // namespace brimfill
