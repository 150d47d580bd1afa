#pragma once

// The game's tables (data/tables/*.tsv) as constant arrays, which the build writes from them
// (data/tables/make_tables.cpp, checking each table): nothing is read or made at run time, and
// nothing is relocated at start.
// type_table.h, stat_table.h and huffman_code.h are their interface.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "save/huffman_code.h"
#include "save/stat_table.h"
#include "save/type_table.h"

namespace brimfill::tables {

// A code of up to four characters as one number, the first character least significant: the
// order the item types are found in.
constexpr std::uint32_t CodeKey(std::string_view code) {
  std::uint32_t key = 0;
  for (std::size_t i = 0; i < code.size() && i < 4; ++i) {
    key |= std::uint32_t{static_cast<unsigned char>(code[i])} << (8 * i);
  }
  return key;
}

// A row of kItemTypes by the CodeKey of its code.
struct TCodeKey {
  std::uint32_t Key = 0;
  std::uint16_t Row = 0;
};

// The strings of the rows (TTableString), one after another: kText is declared in
// table_string.h.
extern const std::span<const TTypeRow> kItemTypes;     // in the table's order
extern const std::span<const TCodeKey> kItemTypeKeys;  // one per row, by Key ascending
extern const std::span<const TStatRow> kStats;         // by property id
// The Huffman code: the character of each value of the next kHuffmanLongest bits, and the bits
// of each character (Length 0: the code lacks it).
extern const std::array<THuffmanSymbol, 1u << kHuffmanLongest> kHuffmanDecode;
extern const std::array<THuffmanBits, 256> kHuffmanEncode;

}  // namespace brimfill::tables
