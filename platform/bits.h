#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brimfill {

// A resizable set of bits numbered 0 … Size() − 1. New bits read 0.
// Indexes outside the set are the caller's fault; callers in this project check first.
class TBits {
public:
  std::int32_t Size() const { return size_; }

  // Grows or shrinks the set; bits added read 0, bits kept keep their value.
  void SetSize(std::int32_t size);

  bool Get(std::int32_t index) const;
  void Set(std::int32_t index, bool value);

  // The `count` bits from `start` (count ≤ 64) as a number, bit `start` least significant.
  // The whole run must lie inside the set.
  std::uint64_t GetRun(std::int32_t start, std::int32_t count) const;

  // Writes the low `count` bits of `value` from `start` on; the run must lie inside the set.
  void SetRun(std::int32_t start, std::int32_t count, std::uint64_t value);

private:
  // Up to 256 bits (an item image, a container grid) live inside the object, so that the many
  // items of a large save cost no allocation each; larger sets move to the heap.
  static constexpr std::size_t kInlineWords = 4;
  std::uint64_t* Words() { return heap_.empty() ? inline_ : heap_.data(); }
  const std::uint64_t* Words() const { return heap_.empty() ? inline_ : heap_.data(); }

  std::int32_t size_ = 0;
  std::uint64_t inline_[kInlineWords] = {};
  std::vector<std::uint64_t> heap_;
};

}  // namespace brimfill
