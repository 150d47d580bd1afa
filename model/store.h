#pragma once

#include <cstdint>
#include <optional>

#include "model/catalogue.h"
#include "platform/bits.h"

namespace brimfill {

// What a container is to a fill: the backpack holds the required item, and the options keep or
// empty each of the three.
enum class TContainerRole : std::uint8_t { Backpack, Stash, Cube };

// A container of a save, as its format gives it: the name the account and `show` print, its
// role, the key the format places its items by (version 71: the location code), its size in
// cells, and whether its cells lie inside the required item (the cube of 1.07 on lies in the
// character's Horadric Cube: without one it takes no new item).
struct TContainer {
  const char* Name;
  TContainerRole Role;
  std::uint32_t Key;
  std::uint8_t Rows;
  std::uint8_t Columns;
  bool InRequiredItem = false;
};

// Where a grid put a new item: the container's key and the cell of its top-left corner.
struct TPlace {
  std::uint32_t Key = 0;
  std::uint8_t Row = 0;
  std::uint8_t Column = 0;
  bool operator==(const TPlace&) const = default;
};

// A container's occupancy grid for one fill: which cells are taken, and first-fit placement.
class TStore {
public:
  TStore(std::uint8_t Rows, std::uint8_t Cols, std::uint32_t Key);
  // The empty grid of a container.
  explicit TStore(const TContainer& container)
      : TStore(container.Rows, container.Columns, container.Key) {}

  // Marks the cells of the footprint whose top-left corner is (Row, Col) as taken.
  // Cells that lie outside the grid are ignored; the part inside is still marked.
  void Mark(int Row, int Col, Footprint size);

  // True when every cell of the footprint lies inside the grid and is free.
  // A footprint with no rows or no columns never fits.
  bool Fits(int Row, int Col, Footprint size) const;

  // Takes the cells of the first position, row by row, where the footprint fits, and returns
  // that place; nothing, and no cell taken, when none fits.
  std::optional<TPlace> Place(Footprint size);

  std::uint32_t Key;
  std::uint8_t Rows;
  std::uint8_t Cols;

private:
  TBits Cells;  // bit Row × Cols + Col is set when the cell is taken
  int first_free_ = 0;  // no cell before this one is free
};

}  // namespace brimfill
