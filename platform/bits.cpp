#include "platform/bits.h"

#include <algorithm>

namespace brimfill {

void TBits::SetSize(std::int32_t size) {
  if (size < 0) size = 0;
  if (size < size_) {
    // Clear the bits beyond the new end, so that growing again shows zeros.
    for (std::int32_t i = size; i < size_ && (i & 63) != 0; ++i) Set(i, false);
  }
  const std::size_t words = (static_cast<std::size_t>(size) + 63) / 64;
  if (words > Capacity()) {
    // Grow to the heap (or a larger heap block); new words read 0.
    auto* grown = new std::uint64_t[words]();
    std::copy(Words(), Words() + Capacity(), grown);
    Release();
    heap_ = grown;
    heap_words_ = static_cast<std::uint32_t>(words);
  }
  // Whole words beyond the new end read 0 when the set grows again.
  std::uint64_t* all = Words();
  for (std::size_t w = words; w < Capacity(); ++w) all[w] = 0;
  size_ = size;
}

void TBits::CopyFrom(const TBits& other) {
  if (other.heap_words_ == 0) {
    std::copy(other.inline_, other.inline_ + kInlineWords, inline_);
  } else {
    auto* copy = new std::uint64_t[other.heap_words_];  // before any change, in case it throws
    std::copy(other.heap_, other.heap_ + other.heap_words_, copy);
    heap_ = copy;
    heap_words_ = other.heap_words_;
  }
  size_ = other.size_;
}

void TBits::TakeFrom(TBits& other) noexcept {
  size_ = other.size_;
  heap_words_ = other.heap_words_;
  if (heap_words_ == 0) {
    std::copy(other.inline_, other.inline_ + kInlineWords, inline_);
  } else {
    heap_ = other.heap_;
  }
  other.size_ = 0;
  other.heap_words_ = 0;
  std::fill(other.inline_, other.inline_ + kInlineWords, 0);
}

void TBits::Release() noexcept {
  if (heap_words_ != 0) delete[] heap_;
  heap_words_ = 0;
  std::fill(inline_, inline_ + kInlineWords, 0);
}

}  // namespace brimfill
