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

// Finds the character whose code the bits from `next` begin with: `next` gives one bit each
// call, in reading order. ' ' is the table's SPACE, '\0' its NUL. The code is complete, so
// every run of bits names a character; `next` returning nothing (the bits ran out) gives nothing.
template <typename NextBit>
std::optional<char> DecodeHuffman(NextBit&& next);

// The bits of a character of the code; nothing for a character the code lacks.
std::optional<THuffmanBits> EncodeHuffman(char c);

namespace huffman_detail {
// The code as a binary tree: node 0 is the root; a leaf holds its character.
struct TNode {
  std::int16_t Child[2] = {-1, -1};
  char Leaf = 0;
  bool IsLeaf = false;
};
const TNode* Tree();
}  // namespace huffman_detail

template <typename NextBit>
std::optional<char> DecodeHuffman(NextBit&& next) {
  const huffman_detail::TNode* tree = huffman_detail::Tree();
  const huffman_detail::TNode* node = tree;
  while (!node->IsLeaf) {
    const std::optional<bool> bit = next();
    if (!bit) return std::nullopt;
    node = tree + node->Child[*bit ? 1 : 0];
  }
  return node->Leaf;
}

}  // namespace brimfill
