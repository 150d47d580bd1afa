#pragma once

#include <cstdint>
#include <vector>

#include "model/catalogue.h"
#include "model/item.h"
#include "platform/bits.h"

namespace brimfill {

// A container's occupancy grid for one fill: which cells are taken, and first-fit placement.
class TStore {
public:
  TStore(std::uint8_t Rows, std::uint8_t Cols, std::uint8_t Code);

  // Marks the cells of the footprint whose top-left corner is (Row, Col) as taken.
  // Cells that lie outside the grid are ignored; the part inside is still marked.
  void Mark(int Row, int Col, Footprint size);

  // True when every cell of the footprint lies inside the grid and is free.
  // A footprint with no rows or no columns never fits.
  bool Fits(int Row, int Col, Footprint size) const;

  // Puts the item at the first position, row by row, where it fits: writes its Row, Column and
  // Location and takes it into Items. False when no position fits; the item is left untouched.
  bool Place(TItem& item, Footprint size);

  std::uint8_t Code;
  std::uint8_t Rows;
  std::uint8_t Cols;
  std::vector<TItem> Items;  // the placed items, in order of placement

private:
  TBits Cells;  // bit Row × Cols + Col is set when the cell is taken
};

}  // namespace brimfill
