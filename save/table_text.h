#pragma once

// The tab-separated tables the build compiles in (data/tables/): a header line of column names,
// then one row a line. Read once, on first use, by the typed tables of save/.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brimfill::embedded {
extern const std::uint8_t item_types_tsv[];
extern const std::size_t item_types_tsv_size;
extern const std::uint8_t stat_widths_tsv[];
extern const std::size_t stat_widths_tsv_size;
extern const std::uint8_t huffman_tsv[];
extern const std::size_t huffman_tsv_size;
}  // namespace brimfill::embedded

namespace brimfill {

// One table's rows, each cell found by its column's name. A table the build embedded wrongly
// (a missing column, a row of another width, a number that is none) throws std::logic_error
// naming the table, the line and the column: it is a fault of the build, not of a save.
class TTableText {
public:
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
  // The index of `column`; Fail for `row` when there is none. Each caller asks for a few
  // columns by the same names row after row: the columns asked for come first, in found_.
  std::size_t ColumnOf(std::size_t row, std::string_view column) const;

  std::string name_;
  std::vector<std::string_view> columns_;
  std::size_t rows_ = 0;
  std::vector<std::string_view> cells_;  // row by row, columns_.size() a row
  struct TFound {
    std::string_view Name;
    std::size_t Index;
  };
  mutable std::vector<TFound> found_;
};

// The text of an embedded table.
inline std::string_view EmbeddedText(const std::uint8_t* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

}  // namespace brimfill
