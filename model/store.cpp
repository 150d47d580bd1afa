#include "model/store.h"

#include <algorithm>

namespace brimfill {

TStore::TStore(std::uint8_t Rows_, std::uint8_t Cols_, std::uint32_t Key_)
    : Key(Key_), Rows(Rows_), Cols(Cols_) {
  Cells.SetSize(std::int32_t{Rows} * std::int32_t{Cols});
}

void TStore::Mark(int Row, int Col, Footprint size) {
  // Clipped to the grid: an item that overhangs the edge still takes the cells it covers inside.
  const int last_row = std::min<int>(Row + HeightOf(size), Rows);
  const int last_col = std::min<int>(Col + WidthOf(size), Cols);
  for (int i = std::max(Row, 0); i < last_row; ++i) {
    for (int j = std::max(Col, 0); j < last_col; ++j) Cells.Set(i * Cols + j, true);
  }
}

bool TStore::Fits(int Row, int Col, Footprint size) const {
  const int height = HeightOf(size);
  const int width = WidthOf(size);
  if (CoversNoCell(size)) return false;
  if (Row < 0 || Col < 0 || Row + height > Rows || Col + width > Cols) return false;
  for (int i = Row; i < Row + height; ++i) {
    for (int j = Col; j < Col + width; ++j) {
      if (Cells.Get(i * Cols + j)) return false;
    }
  }
  return true;
}

std::optional<TPlace> TStore::Place(Footprint size) {
  // No footprint can have its top-left corner on a taken cell, so the row-by-row search may
  // begin at the first free one. Cells are only ever taken, never freed, so that cell only
  // moves on, and a fill of many items does not search the filled rows again for each.
  const int cells = int{Rows} * int{Cols};
  while (first_free_ < cells && Cells.Get(first_free_)) ++first_free_;
  if (first_free_ == cells) return std::nullopt;
  for (int row = first_free_ / Cols; row < Rows; ++row) {
    for (int col = row == first_free_ / Cols ? first_free_ % Cols : 0; col < Cols; ++col) {
      if (!Fits(row, col, size)) continue;
      Mark(row, col, size);
      return TPlace{Key, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col)};
    }
  }
  return std::nullopt;
}

}  // namespace brimfill
