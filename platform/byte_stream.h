#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace brimfill {

// A read-only stream of bytes held in memory.
class TByteStream {
public:
  explicit TByteStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // Copies up to `size` bytes to `data` and advances; returns how many were copied.
  std::size_t Read(void* data, std::size_t size);
  std::uint64_t Position() const { return position_; }
  std::uint64_t Remaining() const { return bytes_.size() - position_; }

private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Opens `path` read-only and reads all of it.
// Fails with "Cannot open file PATH" when the file cannot be opened, PATH made absolute.
std::vector<std::uint8_t> ReadWholeFile(FileSystem& fs, const std::string& path);

}  // namespace brimfill
