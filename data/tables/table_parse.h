#pragma once

// The build-time reader of the game's tables (data/tables/*.tsv): it checks each table and turns
// it into the rows that brimfill_make_tables writes out as the core's constant arrays
// (save/game_tables.h). A malformed table throws std::logic_error naming the table, the line and
// what is wrong with it: the build fails on it, no program ever reads a table.

#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "save/huffman_code.h"
#include "save/stat_table.h"
#include "save/type_table.h"

namespace brimfill::tables {

// One table's rows, each cell found by its column's name: a header line of column names, then
// one row a line.
class TTableText {
public:
  // Throws for a table without rows and for a row of another width than the header.
  TTableText(std::string name, std::string_view text);

  std::size_t Rows() const { return rows_; }
  // The cell of `column` in row `row` (from 0), as written.
  std::string_view Cell(std::size_t row, std::string_view column) const;
  // The cell as a whole number; an empty cell reads 0.
  unsigned Number(std::size_t row, std::string_view column) const;
  // The cell's comma-separated parts ("stackable,realm_short"); none for an empty cell.
  std::vector<std::string_view> Parts(std::size_t row, std::string_view column) const;

  // Throws std::logic_error naming the table, the line of `row` and `what`.
  [[noreturn]] void Fail(std::size_t row, const std::string& what) const;

private:
  std::string name_;
  std::vector<std::string_view> columns_;
  std::size_t rows_ = 0;
  std::vector<std::string_view> cells_;  // row by row, columns_.size() a row
};

// A row of item-types.tsv: its numbers in Row, its strings (which lie in the table's text, so
// that the text must outlive them) beside it; WriteTables gives Row its strings' places in the core's one text.
struct TParsedType {
  TTypeRow Row;
  std::string_view Code, Name, GameType;
};
// A row of stat-widths.tsv, in the same way.
struct TParsedStat {
  TStatRow Row;
  std::string_view Name;
};

// The rows of item-types.tsv in the table's order.
std::vector<TParsedType> ParseItemTypes(std::string_view name, std::string_view text);
// The rows of stat-widths.tsv, row r of property id r.
std::vector<TParsedStat> ParseStatWidths(std::string_view name, std::string_view text);

// The code of huffman.tsv in the two forms the core looks it up in.
struct THuffmanTables {
  // The character for each value of the next kHuffmanLongest bits, the first read least
  // significant.
  std::array<THuffmanSymbol, 1u << kHuffmanLongest> Decode{};
  // The bits of each character; Length 0 for a character the code lacks.
  std::array<THuffmanBits, 256> Encode{};
};
// A code that is not prefix-free or not complete fails.
THuffmanTables ParseHuffman(std::string_view name, std::string_view text);

// Writes the C++ source of the three tables' constant arrays that save/game_tables.h declares.
// Throws std::logic_error when the strings do not fit the places a TTableString holds.
void WriteTables(std::ostream& out, const std::vector<TParsedType>& types,
                 const std::vector<TParsedStat>& stats, const THuffmanTables& huffman);

}  // namespace brimfill::tables
