#pragma once

// Fields of n bits, least significant bit first, read from or written to a run of bytes: bit k
// of byte i is bit 8i + k, as TBitDataArray numbers them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model/bit_data_array.h"
#include "platform/bits.h"
#include "platform/coding.h"

namespace brimfill {

// Reads fields one after the other from a bit position of a byte span; never past its end.
class TBitReader {
public:
  TBitReader(std::span<const std::uint8_t> bytes, std::uint64_t bit) : bytes_(bytes), bit_(bit) {}

  std::uint64_t Bit() const { return bit_; }
  // True when the next `count` bits lie inside the span.
  bool Fits(std::uint64_t count) const { return bit_ <= Bits() && count <= Bits() - bit_; }
  // The next `count` bits (0 ≤ count ≤ 32) as a number; Fits(count) must hold.
  std::uint32_t Read(int count) {
    if (count == 0) return 0;
    const std::size_t at = static_cast<std::size_t>(bit_ / 8);
    const auto shift = static_cast<unsigned>(bit_ % 8);
    bit_ += static_cast<std::uint64_t>(count);
    // Eight bytes at once where the span has them: a walk reads every field of a save here.
    if (bytes_.size() - at >= 8) {
      return static_cast<std::uint32_t>((DecodeFixed64(bytes_.data() + at) >> shift) &
                                        ((std::uint64_t{1} << count) - 1));
    }
    return BitsAt(bytes_.data() + at, static_cast<std::int32_t>(shift), count);
  }
  // The next `count` bits (count ≤ 32) without passing over them; bits past the span's end
  // read 0.
  std::uint32_t Peek(int count) const {
    const std::uint64_t left = Bits() - std::min(Bits(), bit_);
    if (left == 0) return 0;
    const int n = static_cast<int>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(count)));
    return TBitReader(*this).Read(n);
  }
  // Passes over `count` bits; Fits(count) must hold.
  void Skip(std::uint64_t count) { bit_ += count; }
  // Passes over the zero or more bits up to the next byte boundary.
  void AlignToByte() { bit_ = (bit_ + 7) / 8 * 8; }

private:
  std::uint64_t Bits() const { return std::uint64_t{bytes_.size()} * 8; }

  std::span<const std::uint8_t> bytes_;
  std::uint64_t bit_;
};

// Writes fields one after the other from bit 0 and gives them as whole bytes.
class TBitWriter {
public:
  // Appends the low `count` bits of `value` (0 ≤ count ≤ 64).
  void Put(int count, std::uint64_t value) {
    if (count == 0) return;
    // Room in whole words, so that the bytes of the last word can always be stored.
    if (bits_.Size() < end_ + count) bits_.SetSize((end_ + count + 63) / 64 * 128);
    bits_.SetRun(end_, count, value);
    end_ += count;
  }
  std::int32_t Bit() const { return end_; }
  // The bits written, padded with 0 to the byte.
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>((end_ + 7) / 8));
    bits_.StoreBytes(bytes.data(), bytes.size());
    return bytes;
  }

private:
  TBits bits_;
  std::int32_t end_ = 0;
};

}  // namespace brimfill
