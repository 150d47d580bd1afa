#pragma once

// Little-endian numbers in byte buffers: the one place where the project's files are read and
// written a byte at a time, whatever the machine's own order.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brimfill {

// The first `count` bytes (count ≤ 8) as a number, byte 0 least significant.
inline std::uint64_t DecodeLittleEndian(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t b = 0; b < count; ++b) value |= std::uint64_t{bytes[b]} << (8 * b);
  return value;
}

// The low `count` bytes (count ≤ 8) of `value` into `bytes`, least significant first.
inline void EncodeLittleEndian(std::uint64_t value, std::uint8_t* bytes, std::size_t count) {
  for (std::size_t b = 0; b < count; ++b) bytes[b] = static_cast<std::uint8_t>(value >> (8 * b));
}

inline std::uint16_t DecodeFixed16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(DecodeLittleEndian(bytes, 2));
}
inline std::uint32_t DecodeFixed32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(DecodeLittleEndian(bytes, 4));
}
// Eight bytes in one load: item images are read this way a word at a time.
inline std::uint64_t DecodeFixed64(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

inline void EncodeFixed16(std::uint8_t* bytes, std::uint16_t value) {
  EncodeLittleEndian(value, bytes, 2);
}
inline void EncodeFixed32(std::uint8_t* bytes, std::uint32_t value) {
  EncodeLittleEndian(value, bytes, 4);
}
inline void EncodeFixed64(std::uint8_t* bytes, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(bytes, &word, 8);
}

// Appends the number's bytes to `out`, least significant first.
inline void PutFixed16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  std::uint8_t bytes[2];
  EncodeFixed16(bytes, value);
  out.insert(out.end(), bytes, bytes + 2);
}
inline void PutFixed32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  EncodeFixed32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace brimfill
