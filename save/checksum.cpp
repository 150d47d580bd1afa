#include "save/checksum.h"

#include <algorithm>
#include <bit>

#include "save/later_versions.h"

namespace brimfill {

std::uint32_t SaveChecksum(std::span<const std::span<const std::uint8_t>> pieces) {
  std::uint32_t sum = 0;
  const auto add = [&sum](const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) sum = std::rotl(sum, 1) + bytes[i];
  };
  std::size_t at = 0;  // of the piece's first byte in the file
  for (const std::span<const std::uint8_t> piece : pieces) {
    // The part before the checksum's own bytes, those bytes as 0, and the part after them.
    const std::size_t size = piece.size();
    const std::size_t own_from = std::clamp(kChecksumAt, at, at + size) - at;
    const std::size_t own_to = std::clamp(kChecksumAt + 4, at, at + size) - at;
    add(piece.data(), own_from);
    for (std::size_t i = own_from; i < own_to; ++i) sum = std::rotl(sum, 1);
    add(piece.data() + own_to, size - own_to);
    at += size;
  }
  return sum;
}

std::uint32_t SaveChecksum(std::initializer_list<std::span<const std::uint8_t>> pieces) {
  return SaveChecksum(std::span<const std::span<const std::uint8_t>>(pieces.begin(), pieces.size()));
}

}  // namespace brimfill
