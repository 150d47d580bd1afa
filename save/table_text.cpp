/*
 * Splits one tab-separated table, header line first, into column names and a flat row-by-row grid
 * of cells, and checks each row's width once. Cell, Number and Parts then find cells by row index
 * and column name through ColumnOf, which remembers each column it has found. Names and cells are
 * views into the constructor's `text`, which must outlive the table.
 */
#include "save/table_text.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace brimfill {
namespace {

// Appends the parts of `text` between the separators to `parts`; returns how many.
std::size_t SplitInto(std::string_view text, char separator,
                      std::vector<std::string_view>& parts) {
  // There is one part more than there are separators: "a\tb" gives 2, and empty text gives one
  // empty part.
  std::size_t count = 1;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(separator, from)) != std::string_view::npos; ++count) {
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  parts.push_back(text.substr(from));
  return count;
}

}  // namespace

TTableText::TTableText(std::string name, std::string_view text) : name_(std::move(name)) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.empty()) throw std::logic_error("the table " + name_ + " is empty");
  const std::size_t header_end = std::min(text.find('\n'), text.size());
  SplitInto(text.substr(0, header_end), '\t', columns_);
  // All cells in one run, so that a table of hundreds of rows takes a few allocations.
  cells_.reserve(columns_.size() *
                 static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  // A header alone puts header_end at text.size(), so `from` starts past the end and no rows are
  // read. Fail names a row by rows_ before its increment.
  for (std::size_t from = header_end + 1; from <= text.size(); ++rows_) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    const std::size_t cells = SplitInto(text.substr(from, end - from), '\t', cells_);
    if (cells != columns_.size()) {
      Fail(rows_, std::to_string(cells) + " cells for " + std::to_string(columns_.size()) +
                      " columns");
    }
    from = end + 1;
  }
}

std::size_t TTableText::ColumnOf(std::size_t row, std::string_view column) const {
  for (const TFound& found : found_) {
    if (found.Name == column) return found.Index;
  }
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c] == column) {
      found_.push_back({columns_[c], c});
      return c;
    }
  }
  Fail(row, "no column " + std::string(column));
}

std::string_view TTableText::Cell(std::size_t row, std::string_view column) const {
  // The column is checked first, so a missing column is a logic_error even for a row past the end;
  // only an existing column with a row past the end throws std::out_of_range.
  const std::size_t c = ColumnOf(row, column);
  if (row >= rows_) {
    throw std::out_of_range("the table " + name_ + " has no row " + std::to_string(row));
  }
  // With 3 columns, row 2's column 1 is cells_[7].
  return cells_[row * columns_.size() + c];
}

unsigned TTableText::Number(std::size_t row, std::string_view column) const {
  const std::string_view cell = Cell(row, column);
  unsigned value = 0;
  if (cell.empty()) return value;
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  // Signs, spaces, trailing text such as "12a" (end stops short) and values past unsigned's range
  // all reach Fail.
  if (error != std::errc() || end != cell.data() + cell.size()) {
    Fail(row, std::string(column) + " \"" + std::string(cell) + "\" is not a number");
  }
  return value;
}

std::vector<std::string_view> TTableText::Parts(std::size_t row, std::string_view column) const {
  const std::string_view cell = Cell(row, column);
  std::vector<std::string_view> parts;
  // Empty parts are kept: "a,,b" gives three.
  if (!cell.empty()) SplitInto(cell, ',', parts);
  return parts;
}

void TTableText::Fail(std::size_t row, const std::string& what) const {
  throw std::logic_error("the table " + name_ + ", line " + std::to_string(row + 2) + ": " +
                         what);
}

}  // namespace brimfill
