/*
 * Whole-byte reads and writes on top of the bit-field calls, refusing byte numbers whose bit
 * offset would overflow.
 */
#include "model/bit_data_array.h"

namespace brimfill {

std::uint8_t TBitDataArray::GetByte(std::int32_t N) const {
  // 268435454 is the largest N this allows, and 8 × 268435454 + 8 still fits in int32, so 8 * N
  // cannot overflow; negative or larger N read 0.
  if (N < 0 || N > (INT32_MAX - 8) / 8) return 0;
  return static_cast<std::uint8_t>(GetBits(8 * N, 8) & 0xFF);
}

void TBitDataArray::SetByte(std::int32_t N, std::uint8_t B) {
  if (N < 0 || N > (INT32_MAX - 8) / 8) return;
  SetBits(8 * N, 8, B);
}

}  // namespace brimfill
