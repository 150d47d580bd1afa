/*
 * Looks characters up in the build's constant tables: decoding keeps only the low kHuffmanLongest
 * bits as the index, and encoding treats a Length of 0 as absent.
 */
#include "save/huffman_code.h"

#include "save/game_tables.h"

namespace brimfill {

THuffmanSymbol DecodeHuffman(std::uint32_t next_bits) {
  return tables::kHuffmanDecode[next_bits & ((1u << kHuffmanLongest) - 1)];
}

std::optional<THuffmanBits> EncodeHuffman(char c) {
  const THuffmanBits bits = tables::kHuffmanEncode[static_cast<unsigned char>(c)];
  if (bits.Length == 0) return std::nullopt;
  return bits;
}

}  // namespace brimfill
