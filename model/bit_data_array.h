#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bits.h"
#include "platform/coding.h"

namespace brimfill {

// A bit set read and written as unsigned bit fields, least significant bit at the lowest index.
// A field that does not lie wholly inside the array reads 0 and is never written.
class TBitDataArray : public TBits {
public:
  using TBits::TBits;

  // The Count bits from Start (0 ≤ Count ≤ 64) as a number; 0 when the field runs past the end.
  std::uint64_t GetBits(std::int32_t Start, std::int32_t Count) const {
    return Inside(Start, Count) ? GetRun(Start, Count) : 0;
  }

  // Stores the low Count bits of Value from Start; does nothing when the field runs past the end.
  void SetBits(std::int32_t Start, std::int32_t Count, std::uint64_t Value) {
    if (Inside(Start, Count)) SetRun(Start, Count, Value);
  }

  // Byte N is the 8-bit field at bit 8N.
  std::uint8_t GetByte(std::int32_t N) const;
  void SetByte(std::int32_t N, std::uint8_t B);

private:
  // True when the field lies wholly inside the array; computed in 64 bits so that a huge
  // Start cannot overflow.
  bool Inside(std::int32_t Start, std::int32_t Count) const {
    return Start >= 0 && Count >= 0 && Count <= 64 &&
           std::int64_t{Start} + std::int64_t{Count} <= std::int64_t{Size()};
  }
};

// The Count bits from Start (0 ≤ Count ≤ 32) of an image held as bytes, read as TBitDataArray
// reads them: bit k of byte i is bit 8i + k. The bytes must cover the whole field.
inline std::uint32_t BitsAt(const std::uint8_t* bytes, std::int32_t Start, std::int32_t Count) {
  const auto first = static_cast<std::size_t>(Start / 8);
  const int shift = Start % 8;
  const auto last = static_cast<std::size_t>((Start + Count - 1) / 8);
  const std::uint64_t window = DecodeLittleEndian(bytes + first, last - first + 1);
  const std::uint64_t mask = Count >= 32 ? 0xFFFFFFFFULL : (1ULL << Count) - 1;
  return static_cast<std::uint32_t>((window >> shift) & mask);
}

}  // namespace brimfill
