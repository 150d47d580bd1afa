#pragma once

// The prefix code of the type codes' characters in Resurrected saves (data/tables/huffman.tsv):
// each character of a code is stored as its bits, first bit first.

#include <cstdint>
#include <optional>

namespace brimfill {

// A character's code: `Length` bits, the first to be read or written least significant.
struct THuffmanBits {
  std::uint32_t Value = 0;
  std::uint8_t Length = 0;
};

// The most bits a character's code takes.
inline constexpr int kHuffmanLongest = 9;

// A character read, and how many bits its code took.
struct THuffmanSymbol {
  char Character = 0;
  std::uint8_t Length = 0;
};

// The character whose code the next kHuffmanLongest bits begin with, the first bit read least
// significant. ' ' is the table's SPACE, '\0' its NUL. The code is complete, so any bits name a
// character; a caller that had fewer bits left checks that the code's Length fits in them.
THuffmanSymbol DecodeHuffman(std::uint32_t next_bits);

// The bits of a character of the code; nothing for a character the code lacks.
std::optional<THuffmanBits> EncodeHuffman(char c);

}  // namespace brimfill
