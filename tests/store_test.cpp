#include "model/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/item.h"


namespace brimfill {
namespace {

struct Pos {
  int row, col;
  bool operator==(const Pos&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Pos& p) {
  return os << "(" << p.row << "," << p.col << ")";
}

// Places items of one footprint until one finds no place; the positions, in order.
std::vector<Pos> FillWith(TStore& store, Footprint size) {
  std::vector<Pos> placed;
  for (int guard = 0; guard < 100; ++guard) {
    const std::optional<TPlace> place = store.Place(size);
    if (!place) return placed;
    placed.push_back({place->Row, place->Column});
  }
  ADD_FAILURE() << "placement did not end";
  return placed;
}

// The positions (row, from), (row, from + step), … up to column `to`.
std::vector<Pos> Row(int row, int from, int to, int step = 1) {
  std::vector<Pos> out;
  for (int c = from; c <= to; c += step) out.push_back({row, c});
  return out;
}

template <typename... Parts>
std::vector<Pos> Join(const Parts&... parts) {
  std::vector<Pos> out;
  (out.insert(out.end(), parts.begin(), parts.end()), ...);
  return out;
}

// The free cells of a store, as the positions where a 1×1 item fits.
std::vector<Pos> FreeCells(const TStore& store) {
  std::vector<Pos> out;
  for (int r = 0; r < store.Rows; ++r) {
    for (int c = 0; c < store.Cols; ++c) {
      if (store.Fits(r, c, kOneByOne)) out.push_back({r, c});
    }
  }
  return out;
}

// First fit, row by row: each step places one footprint until it no longer fits.
TEST(StoreTest, FirstFitOrders) {
  struct Step {
    Footprint size;
    std::vector<Pos> expected;
  };
  struct Case {
    const char* what;
    std::uint8_t rows, cols, code;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"1x1 backpack", 4, 10, kBackpack,
       {{0x0101, Join(Row(0, 0, 9), Row(1, 0, 9), Row(2, 0, 9), Row(3, 0, 9))}}},
      {"2 high backpack", 4, 10, kBackpack,
       {{0x0102, Join(Row(0, 0, 9), Row(2, 0, 9))}, {0x0101, {}}}},
      {"2x2 cube, then 1x1", 4, 3, kCube,
       {{0x0202, {{0, 0}, {2, 0}}}, {0x0101, {{0, 2}, {1, 2}, {2, 2}, {3, 2}}}}},
      {"3 high 2 wide stash, then 1x1", 4, 6, kStash,
       {{0x0203, {{0, 0}, {0, 2}, {0, 4}}}, {0x0101, Row(3, 0, 5)}}},
      {"2 wide backpack", 4, 10, kBackpack,
       {{0x0201, Join(Row(0, 0, 8, 2), Row(1, 0, 8, 2), Row(2, 0, 8, 2), Row(3, 0, 8, 2))}}},
      {"whole cube", 4, 3, kCube, {{0x0304, {{0, 0}}}, {0x0101, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TStore store(c.rows, c.cols, c.code);
    for (const Step& step : c.steps) {
      EXPECT_EQ(FillWith(store, step.size), step.expected) << "footprint " << std::hex << step.size;
    }
  }
}

// Place begins its search past the cells it has seen taken; that must never change where an
// item goes. Against a search of every cell from the first, over marks and places of mixed
// footprints in the grid sizes of every format, in a fixed pseudo-random order.
TEST(StoreTest, PlacesWhereASearchFromTheFirstCellWould) {
  const auto first_fit = [](const TStore& store, Footprint size) -> std::optional<Pos> {
    for (int r = 0; r < store.Rows; ++r) {
      for (int c = 0; c < store.Cols; ++c) {
        if (store.Fits(r, c, size)) return Pos{r, c};
      }
    }
    return std::nullopt;
  };
  const Footprint sizes[] = {kOneByOne,           MakeFootprint(2, 1), MakeFootprint(1, 2),
                             MakeFootprint(2, 2), MakeFootprint(3, 2), MakeFootprint(4, 2),
                             MakeFootprint(3, 1), MakeFootprint(1, 3)};
  const Pos grids[] = {{4, 10}, {8, 6}, {4, 6}, {4, 3}, {10, 10}, {1, 1}};
  std::uint32_t random = 12345;
  const auto next = [&random](std::uint32_t below) {
    random = random * 1103515245u + 12345u;
    return (random >> 16) % below;
  };
  for (const Pos grid : grids) {
    for (int round = 0; round < 50; ++round) {
      TStore store(static_cast<std::uint8_t>(grid.row), static_cast<std::uint8_t>(grid.col), 0);
      for (int step = 0; step < 40; ++step) {
        const Footprint size = sizes[next(std::size(sizes))];
        if (next(4) == 0) {
          // A kept item, anywhere, between places: only ever takes cells.
          store.Mark(static_cast<int>(next(static_cast<std::uint32_t>(grid.row))),
                     static_cast<int>(next(static_cast<std::uint32_t>(grid.col))), size);
          continue;
        }
        const std::optional<Pos> expected = first_fit(store, size);
        const std::optional<TPlace> placed = store.Place(size);
        ASSERT_EQ(expected.has_value(), placed.has_value()) << grid << " step " << step;
        if (placed) {
          ASSERT_EQ(*expected, (Pos{placed->Row, placed->Column})) << grid << " step " << step;
        }
      }
    }
  }
}

TEST(StoreTest, FitsAtTheEdges) {
  TStore backpack(4, 10, kBackpack);
  struct Case {
    int row, col;
    Footprint size;
    bool fits;
  };
  const Case cases[] = {
      {0, 8, 0x0201, true},  {0, 9, 0x0201, false}, {3, 9, 0x0101, true},
      {3, 9, 0x0102, false}, {2, 9, 0x0102, true},  {4, 0, 0x0101, false},
      {0, 10, 0x0101, false}, {0, 0, 0x0A04, true}, {0, 0, 0x0B01, false},
      {0, 0, 0x0105, false}, {-1, 0, 0x0101, false}, {0, -1, 0x0101, false},
      {0, 0, 0x0001, false}, {0, 0, 0x0100, false}, {0, 0, 0x0000, false},
      {0, 31, 0x0101, false}, {0, 0, 0xFFFF, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backpack.Fits(c.row, c.col, c.size), c.fits)
        << Pos{c.row, c.col} << " footprint " << std::hex << c.size;
  }
}

TEST(StoreTest, FootprintsThatFitNowhereAreRefusedAndTakeNoCell) {
  // Width 11 is wider than the backpack; a zero height or width would take no cell, so it is
  // refused too, and a caller placing until refused stops.
  for (Footprint size : {Footprint{0x0B01}, Footprint{0x0105}, Footprint{0x0001},
                         Footprint{0x0100}, Footprint{0x0000}}) {
    SCOPED_TRACE(::testing::Message() << "footprint " << std::hex << size);
    TStore backpack(4, 10, kBackpack);
    EXPECT_EQ(backpack.Place(size), std::nullopt);
    EXPECT_EQ(FreeCells(backpack).size(), 40u);
    EXPECT_TRUE(FillWith(backpack, size).empty());
  }
}

// The place returned is the grid's key and the cell of the top-left corner, and its cells are
// taken: the next item goes elsewhere.
TEST(StoreTest, PlaceReturnsTheKeyAndCellAndTakesTheCells) {
  TStore stash(4, 6, kStash);
  stash.Mark(0, 0, 0x0601);  // row 0 taken
  EXPECT_EQ(stash.Place(0x0202), (TPlace{kStash, 1, 0}));
  EXPECT_FALSE(stash.Fits(1, 0, kOneByOne));
  EXPECT_FALSE(stash.Fits(2, 1, kOneByOne));
  EXPECT_EQ(stash.Place(0x0101), (TPlace{kStash, 1, 2}));
  const TStore keyed(4, 10, 0x0501);  // a key the format defines, wider than a location code
  EXPECT_EQ(TStore(keyed).Place(0x0101), (TPlace{0x0501, 0, 0}));
}

// A kept item that overhangs the edge still takes the cells it covers inside the grid, so no new
// item is put on top of it.
TEST(StoreTest, MarkClipsAtTheGridEdge) {
  struct Case {
    const char* what;
    std::uint8_t rows, cols;
    int row, col;
    Footprint size;
    std::vector<Pos> taken;
  };
  const std::vector<Case> cases = {
      {"backpack, 2 high at the last row", 4, 10, 3, 9, 0x0102, {{3, 9}}},
      {"backpack, 3 wide at column 8", 4, 10, 1, 8, 0x0301, {{1, 8}, {1, 9}}},
      {"cube, 2x2 at column 2", 4, 3, 2, 2, 0x0202, {{2, 2}, {3, 2}}},
      {"cube, past both edges", 4, 3, 3, 1, 0x0404, {{3, 1}, {3, 2}}},
      {"cube, wholly to the right", 4, 3, 0, 5, 0x0101, {}},
      {"backpack, column 31", 4, 10, 0, 31, 0x0101, {}},
      {"stash, wholly below", 4, 6, 4, 0, 0x0101, {}},
      {"inside", 4, 10, 1, 1, 0x0202, {{1, 1}, {1, 2}, {2, 1}, {2, 2}}},
      {"no height", 4, 10, 1, 1, 0x0200, {}},
      {"no width", 4, 10, 1, 1, 0x0002, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TStore store(c.rows, c.cols, kBackpack);
    store.Mark(c.row, c.col, c.size);
    std::vector<Pos> taken;
    for (int r = 0; r < c.rows; ++r) {
      for (int col = 0; col < c.cols; ++col) {
        if (!store.Fits(r, col, kOneByOne)) taken.push_back({r, col});
      }
    }
    EXPECT_EQ(taken, c.taken);
    // New 1×1 items take every other cell and none of the marked ones.
    const std::vector<Pos> placed = FillWith(store, kOneByOne);
    EXPECT_EQ(placed.size(), std::size_t{c.rows} * c.cols - c.taken.size());
    for (const Pos& p : c.taken) {
      EXPECT_EQ(std::count(placed.begin(), placed.end(), p), 0) << p;
    }
  }
}

TEST(StoreTest, RepeatedAndOverlappingMarksAreHarmless) {
  TStore backpack(4, 10, kBackpack);
  backpack.Mark(0, 0, 0x0202);
  const std::vector<Pos> once = FreeCells(backpack);
  backpack.Mark(0, 0, 0x0202);
  EXPECT_EQ(FreeCells(backpack), once);
  backpack.Mark(1, 1, 0x0202);  // overlaps the first at (1,1)
  EXPECT_EQ(FreeCells(backpack).size(), 40u - 7u);
}

}  // namespace
}  // namespace brimfill
