#pragma once

#include <cstdint>

namespace brimfill {

// Random stamp starts: a generator seeded once from the clock; each start is a 32-bit draw
// taken as signed and widened with its sign to 64 bits.
class TStampSource {
public:
  TStampSource();
  explicit TStampSource(std::uint32_t seed) : state_(seed) {}
  std::int64_t NextStart();

private:
  std::uint64_t state_;
};

// The stamp start of "From Zero": the first new item takes −1, the next 0, 1, 2, …
inline constexpr std::int64_t kStampFromZero = -1;

}  // namespace brimfill
