#include "save/huffman_code.h"

#include <array>
#include <string>
#include <vector>

#include "save/table_text.h"

namespace brimfill {
namespace {

// The code as a binary tree while it is read: node 0 is the root; a leaf holds its character.
struct TNode {
  std::int16_t Child[2] = {-1, -1};
  char Leaf = 0;
  bool IsLeaf = false;
};

struct TCode {
  std::vector<TNode> tree = std::vector<TNode>(1);
  std::array<std::optional<THuffmanBits>, 256> bits{};
  // The character for each value of the next kHuffmanLongest bits.
  std::array<THuffmanSymbol, 1u << kHuffmanLongest> symbols{};
};

char SymbolOf(const TTableText& table, std::size_t row) {
  const std::string_view symbol = table.Cell(row, "symbol");
  if (symbol == "SPACE") return ' ';
  if (symbol == "NUL") return '\0';
  if (symbol.size() != 1) table.Fail(row, "symbol \"" + std::string(symbol) + "\"");
  return symbol[0];
}

// Adds one character's bits to the tree; a code that is not prefix-free fails.
void Insert(const TTableText& table, std::size_t row, TCode& code, char c,
            std::string_view bits) {
  std::size_t node = 0;
  for (const char bit : bits) {
    if (code.tree[node].IsLeaf) table.Fail(row, "a code that another one begins");
    const int side = bit == '1' ? 1 : 0;
    if (code.tree[node].Child[side] < 0) {
      code.tree[node].Child[side] = static_cast<std::int16_t>(code.tree.size());
      code.tree.emplace_back();
    }
    node = static_cast<std::size_t>(code.tree[node].Child[side]);
  }
  if (code.tree[node].IsLeaf || code.tree[node].Child[0] >= 0 || code.tree[node].Child[1] >= 0) {
    table.Fail(row, "a code that begins another one");
  }
  code.tree[node].IsLeaf = true;
  code.tree[node].Leaf = c;
}

TCode Load() {
  const TTableText table("huffman.tsv",
                         EmbeddedText(embedded::huffman_tsv, embedded::huffman_tsv_size));
  TCode code;
  for (std::size_t r = 0; r < table.Rows(); ++r) {
    const char c = SymbolOf(table, r);
    const std::string_view bits = table.Cell(r, "bits");
    if (bits.empty() || bits.size() > kHuffmanLongest || bits.find_first_not_of("01") != bits.npos ||
        table.Number(r, "length") != bits.size()) {
      table.Fail(r, "bits \"" + std::string(bits) + "\"");
    }
    THuffmanBits written;
    written.Length = static_cast<std::uint8_t>(bits.size());
    for (std::size_t k = 0; k < bits.size(); ++k) {
      if (bits[k] == '1') written.Value |= std::uint32_t{1} << k;
    }
    Insert(table, r, code, c, bits);
    code.bits[static_cast<unsigned char>(c)] = written;
  }
  // Every inner node needs both children, or some run of bits would name no character.
  for (const TNode& node : code.tree) {
    if (!node.IsLeaf && (node.Child[0] < 0 || node.Child[1] < 0)) {
      table.Fail(table.Rows() - 1, "the code is not complete");
    }
  }
  for (std::uint32_t next = 0; next < code.symbols.size(); ++next) {
    std::size_t node = 0;
    std::uint8_t length = 0;
    while (!code.tree[node].IsLeaf) {
      node = static_cast<std::size_t>(code.tree[node].Child[(next >> length) & 1U]);
      ++length;
    }
    code.symbols[next] = {code.tree[node].Leaf, length};
  }
  return code;
}

const TCode& Code() {
  static const TCode code = Load();
  return code;
}

}  // namespace

THuffmanSymbol DecodeHuffman(std::uint32_t next_bits) {
  return Code().symbols[next_bits & ((1u << kHuffmanLongest) - 1)];
}

std::optional<THuffmanBits> EncodeHuffman(char c) {
  return Code().bits[static_cast<unsigned char>(c)];
}

}  // namespace brimfill
