#include "fill/stamp_source.h"

#include <chrono>

namespace brimfill {

TStampSource::TStampSource()
    : state_(static_cast<std::uint64_t>(
          std::chrono::system_clock::now().time_since_epoch().count())) {}

std::int64_t TStampSource::NextStart() {
  // splitmix64: a small, well-mixed generator; its top 32 bits are the draw.
  state_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  const auto draw = static_cast<std::uint32_t>(z >> 32);
  return static_cast<std::int64_t>(static_cast<std::int32_t>(draw));
}

}  // namespace brimfill
