#include "model/bit_data_array.h"

namespace brimfill {
namespace {

// True when the field lies wholly inside an array of `size` bits; computed in 64 bits so that
// a huge Start cannot overflow.
bool Inside(std::int32_t start, std::int32_t count, std::int32_t size) {
  return start >= 0 && count >= 0 && count <= 64 &&
         std::int64_t{start} + std::int64_t{count} <= std::int64_t{size};
}

}  // namespace

std::uint64_t TBitDataArray::GetBits(std::int32_t Start, std::int32_t Count) const {
  if (!Inside(Start, Count, Size())) return 0;
  return GetRun(Start, Count);
}

void TBitDataArray::SetBits(std::int32_t Start, std::int32_t Count, std::uint64_t Value) {
  if (!Inside(Start, Count, Size())) return;
  SetRun(Start, Count, Value);
}

std::uint8_t TBitDataArray::GetByte(std::int32_t N) const {
  if (N < 0 || N > (INT32_MAX - 8) / 8) return 0;
  return static_cast<std::uint8_t>(GetBits(8 * N, 8) & 0xFF);
}

void TBitDataArray::SetByte(std::int32_t N, std::uint8_t B) {
  if (N < 0 || N > (INT32_MAX - 8) / 8) return;
  SetBits(8 * N, 8, B);
}

}  // namespace brimfill
