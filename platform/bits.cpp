#include "platform/bits.h"

namespace brimfill {
namespace {

constexpr std::uint64_t LowMask(std::int32_t count) {
  return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

}  // namespace

void TBits::SetSize(std::int32_t size) {
  if (size < 0) size = 0;
  if (size < size_) {
    // Clear the bits beyond the new end, so that growing again shows zeros.
    for (std::int32_t i = size; i < size_ && (i & 63) != 0; ++i) Set(i, false);
  }
  words_.resize((static_cast<std::size_t>(size) + 63) / 64, 0);
  size_ = size;
}

bool TBits::Get(std::int32_t index) const {
  const auto i = static_cast<std::size_t>(index);
  return (words_[i / 64] >> (i % 64)) & 1U;
}

void TBits::Set(std::int32_t index, bool value) {
  const auto i = static_cast<std::size_t>(index);
  const std::uint64_t bit = std::uint64_t{1} << (i % 64);
  if (value) {
    words_[i / 64] |= bit;
  } else {
    words_[i / 64] &= ~bit;
  }
}

std::uint64_t TBits::GetRun(std::int32_t start, std::int32_t count) const {
  if (count <= 0) return 0;
  const auto s = static_cast<std::size_t>(start);
  const std::size_t word = s / 64;
  const std::size_t shift = s % 64;
  std::uint64_t value = words_[word] >> shift;
  if (shift != 0 && shift + static_cast<std::size_t>(count) > 64) {
    value |= words_[word + 1] << (64 - shift);
  }
  return value & LowMask(count);
}

void TBits::SetRun(std::int32_t start, std::int32_t count, std::uint64_t value) {
  if (count <= 0) return;
  const auto s = static_cast<std::size_t>(start);
  const std::size_t word = s / 64;
  const std::size_t shift = s % 64;
  const std::uint64_t mask = LowMask(count);
  value &= mask;
  words_[word] = (words_[word] & ~(mask << shift)) | (value << shift);
  if (shift != 0 && shift + static_cast<std::size_t>(count) > 64) {
    const std::size_t spill = 64 - shift;
    words_[word + 1] = (words_[word + 1] & ~(mask >> spill)) | (value >> spill);
  }
}

}  // namespace brimfill
