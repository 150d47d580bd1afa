#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/coding.h"

namespace brimfill {

// A resizable set of bits numbered 0 … Size() − 1. New bits read 0.
// Indexes outside the set are the caller's fault; callers in this project check first.
class TBits {
public:
  TBits() = default;
  // A set of `size` bits that all read 0.
  explicit TBits(std::int32_t size) {
    if (size > 0 && static_cast<std::size_t>(size) <= kInlineWords * 64) {
      size_ = size;  // the inline words are already clear
    } else {
      SetSize(size);
    }
  }
  TBits(const TBits& other) { CopyFrom(other); }
  TBits(TBits&& other) noexcept {
    if (other.heap_words_ == 0) {
      // The common case, an item or a grid: a plain copy of the inline words.
      size_ = other.size_;
      for (std::size_t w = 0; w < kInlineWords; ++w) inline_[w] = other.inline_[w];
    } else {
      TakeFrom(other);
    }
  }
  TBits& operator=(const TBits& other) {
    if (this != &other) {
      Release();
      CopyFrom(other);
    }
    return *this;
  }
  TBits& operator=(TBits&& other) noexcept {
    if (this != &other) {
      Release();
      TakeFrom(other);
    }
    return *this;
  }
  ~TBits() {
    if (heap_words_ != 0) delete[] heap_;
  }

  std::int32_t Size() const { return size_; }

  // Grows or shrinks the set; bits added read 0, bits kept keep their value.
  void SetSize(std::int32_t size);

  // Inline: a grid search and an item walk ask for single bits in their inner loops.
  bool Get(std::int32_t index) const {
    const auto i = static_cast<std::size_t>(index);
    return (Words()[i / 64] >> (i % 64)) & 1U;
  }
  void Set(std::int32_t index, bool value) {
    const auto i = static_cast<std::size_t>(index);
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    if (value) {
      Words()[i / 64] |= bit;
    } else {
      Words()[i / 64] &= ~bit;
    }
  }

  // The `count` bits from `start` (count ≤ 64) as a number, bit `start` least significant.
  // The whole run must lie inside the set. Inline: every item field read comes through here.
  std::uint64_t GetRun(std::int32_t start, std::int32_t count) const {
    if (count <= 0) return 0;
    const auto s = static_cast<std::size_t>(start);
    const std::size_t word = s / 64;
    const std::size_t shift = s % 64;
    const std::uint64_t* words = Words();
    std::uint64_t value = words[word] >> shift;
    if (shift != 0 && shift + static_cast<std::size_t>(count) > 64) {
      value |= words[word + 1] << (64 - shift);
    }
    return value & LowMask(count);
  }

  // Writes the low `count` bits of `value` from `start` on; the run must lie inside the set.
  void SetRun(std::int32_t start, std::int32_t count, std::uint64_t value) {
    if (count <= 0) return;
    const auto s = static_cast<std::size_t>(start);
    const std::size_t word = s / 64;
    const std::size_t shift = s % 64;
    const std::uint64_t mask = LowMask(count);
    std::uint64_t* words = Words();
    value &= mask;
    words[word] = (words[word] & ~(mask << shift)) | (value << shift);
    if (shift != 0 && shift + static_cast<std::size_t>(count) > 64) {
      const std::size_t spill = 64 - shift;
      words[word + 1] = (words[word + 1] & ~(mask >> spill)) | (value >> spill);
    }
  }

  // Bits 0 … 8·count − 1 from `count` bytes, byte 0 least significant; 8·count ≤ Size().
  // Whole words at a time: an item image is read this way for every item of a save.
  void LoadBytes(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t* words = Words();
    std::size_t w = 0;
    for (; 8 * w + 8 <= count; ++w) words[w] = DecodeFixed64(bytes + 8 * w);
    if (8 * w < count) {
      const std::size_t n = count - 8 * w;
      const std::uint64_t tail = DecodeLittleEndian(bytes + 8 * w, n);
      const std::uint64_t mask = LowMask(static_cast<std::int32_t>(8 * n));
      words[w] = (words[w] & ~mask) | tail;
    }
  }

  // The reverse of LoadBytes: bits 0 … 8·count − 1 as `count` bytes; 8·count ≤ Size().
  void StoreBytes(std::uint8_t* bytes, std::size_t count) const {
    const std::uint64_t* words = Words();
    std::size_t w = 0;
    for (; 8 * w + 8 <= count; ++w) EncodeFixed64(bytes + 8 * w, words[w]);
    if (8 * w < count) EncodeLittleEndian(words[w], bytes + 8 * w, count - 8 * w);
  }

private:
  // Up to 256 bits (an item image, a container grid) live inside the object, which stays at
  // 40 bytes, so that the many items of a large save cost no allocation and little memory;
  // larger sets keep their words on the heap.
  static constexpr std::size_t kInlineWords = 4;
  static constexpr std::uint64_t LowMask(std::int32_t count) {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  }
  std::uint64_t* Words() { return heap_words_ == 0 ? inline_ : heap_; }
  const std::uint64_t* Words() const { return heap_words_ == 0 ? inline_ : heap_; }
  std::size_t Capacity() const { return heap_words_ == 0 ? kInlineWords : heap_words_; }
  void CopyFrom(const TBits& other);
  void TakeFrom(TBits& other) noexcept;
  void Release() noexcept;

  std::int32_t size_ = 0;
  std::uint32_t heap_words_ = 0;  // 0: the words are inline_
  union {
    std::uint64_t inline_[kInlineWords] = {};
    std::uint64_t* heap_;
  };
};

}  // namespace brimfill
