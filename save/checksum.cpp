#include "save/checksum.h"

#include <bit>

#include "save/later_versions.h"

namespace brimfill {

std::uint32_t SaveChecksum(std::span<const std::span<const std::uint8_t>> pieces) {
  std::uint32_t sum = 0;
  std::size_t at = 0;
  for (const std::span<const std::uint8_t> piece : pieces) {
    for (const std::uint8_t byte : piece) {
      const bool own = at >= kChecksumAt && at < kChecksumAt + 4;
      sum = std::rotl(sum, 1) + (own ? 0u : byte);
      ++at;
    }
  }
  return sum;
}

std::uint32_t SaveChecksum(std::initializer_list<std::span<const std::uint8_t>> pieces) {
  return SaveChecksum(std::span<const std::span<const std::uint8_t>>(pieces.begin(), pieces.size()));
}

}  // namespace brimfill
