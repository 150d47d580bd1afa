#pragma once

#include <cstdint>
#include <vector>

#include "model/catalogue.h"
#include "model/item.h"
#include "platform/bits.h"

namespace brimfill {

// One of the three containers a fill fills: its name as the account and `show` print it, its
// location code and its size in cells.
struct TContainer {
  const char* Name;
  std::uint8_t Location;
  std::uint8_t Rows;
  std::uint8_t Columns;
};

// The containers, in the order a fill fills them and writes their new items.
inline constexpr TContainer kContainers[] = {
    {"backpack", kBackpack, 4, 10},
    {"stash", kStash, 4, 6},
    {"cube", kCube, 4, 3},
};

// The container of a location code; nullptr for a location outside the three.
const TContainer* ContainerAt(std::uint8_t location);

// A container's occupancy grid for one fill: which cells are taken, and first-fit placement.
class TStore {
public:
  TStore(std::uint8_t Rows, std::uint8_t Cols, std::uint8_t Code);
  // The empty grid of one of kContainers.
  explicit TStore(const TContainer& container)
      : TStore(container.Rows, container.Columns, container.Location) {}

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
