#include "save/table_text.h"

#include <charconv>
#include <stdexcept>

namespace brimfill {
namespace {

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

}  // namespace

TTableText::TTableText(std::string name, std::string_view text) : name_(std::move(name)) {
  std::vector<std::string_view> lines = Split(text, '\n');
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) throw std::logic_error("the table " + name_ + " is empty");
  columns_ = Split(lines[0], '\t');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    rows_.push_back(Split(lines[i], '\t'));
    if (rows_.back().size() != columns_.size()) {
      Fail(rows_.size() - 1, std::to_string(rows_.back().size()) + " cells for " +
                                 std::to_string(columns_.size()) + " columns");
    }
  }
}

std::string_view TTableText::Cell(std::size_t row, std::string_view column) const {
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c] == column) return rows_.at(row)[c];
  }
  Fail(row, "no column " + std::string(column));
}

unsigned TTableText::Number(std::size_t row, std::string_view column) const {
  const std::string_view cell = Cell(row, column);
  unsigned value = 0;
  if (cell.empty()) return value;
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  if (error != std::errc() || end != cell.data() + cell.size()) {
    Fail(row, std::string(column) + " \"" + std::string(cell) + "\" is not a number");
  }
  return value;
}

std::vector<std::string_view> TTableText::Parts(std::size_t row, std::string_view column) const {
  const std::string_view cell = Cell(row, column);
  if (cell.empty()) return {};
  return Split(cell, ',');
}

void TTableText::Fail(std::size_t row, const std::string& what) const {
  throw std::logic_error("the table " + name_ + ", line " + std::to_string(row + 2) + ": " +
                         what);
}

}  // namespace brimfill
