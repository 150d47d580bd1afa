#include "platform/bits.h"

#include <algorithm>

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
  const std::size_t words = (static_cast<std::size_t>(size) + 63) / 64;
  if (!heap_.empty() || words > kInlineWords) {
    if (heap_.empty()) heap_.assign(inline_, inline_ + kInlineWords);
    heap_.resize(std::max(words, kInlineWords), 0);
  }
  // Whole words beyond the new end read 0 when the set grows again.
  std::uint64_t* all = Words();
  const std::size_t capacity = heap_.empty() ? kInlineWords : heap_.size();
  for (std::size_t w = words; w < capacity; ++w) all[w] = 0;
  size_ = size;
}

bool TBits::Get(std::int32_t index) const {
  const auto i = static_cast<std::size_t>(index);
  return (Words()[i / 64] >> (i % 64)) & 1U;
}

void TBits::Set(std::int32_t index, bool value) {
  const auto i = static_cast<std::size_t>(index);
  const std::uint64_t bit = std::uint64_t{1} << (i % 64);
  if (value) {
    Words()[i / 64] |= bit;
  } else {
    Words()[i / 64] &= ~bit;
  }
}

std::uint64_t TBits::GetRun(std::int32_t start, std::int32_t count) const {
  if (count <= 0) return 0;
  const auto s = static_cast<std::size_t>(start);
  const std::size_t word = s / 64;
  const std::size_t shift = s % 64;
  std::uint64_t value = Words()[word] >> shift;
  if (shift != 0 && shift + static_cast<std::size_t>(count) > 64) {
    value |= Words()[word + 1] << (64 - shift);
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
  Words()[word] = (Words()[word] & ~(mask << shift)) | (value << shift);
  if (shift != 0 && shift + static_cast<std::size_t>(count) > 64) {
    const std::size_t spill = 64 - shift;
    Words()[word + 1] = (Words()[word + 1] & ~(mask >> spill)) | (value >> spill);
  }
}

}  // namespace brimfill
