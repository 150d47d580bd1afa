// Fills of saves of 1.07–1.14d and Resurrected: the real characters of tests/data/saves filled
// with the game's own types and read back by the walk. The places the new items must take are
// worked out here again from the original save (every container row by row, the first cell
// where the item fits), and the item versions are the facts' values typed out.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fill/fill.h"
#include "model/item_type.h"
#include "platform/error.h"
#include "save/later_format.h"
#include "save/table_types.h"
#include "testing/fixtures.h"
#include "testing/later_fixtures.h"

namespace brimfill {
namespace {

using testing::BitImage;
using testing::Bytes;
using testing::Field;
using testing::ReadFile;
using testing::RealSave;
using testing::Reseal;
using testing::TempDir;
using testing::U16At;

constexpr std::uint8_t kLevel = 40;

// The table's entry of a code, as the lists offer it.
const TBaseItem& Entry(const char* code) {
  const std::uint32_t letters = ParseLetterCode(code).value();
  for (const TBaseItem* e : TTableTypes::Entries()) {
    if (static_cast<std::uint32_t>(e->Code) == letters) return *e;
  }
  throw std::invalid_argument(std::string("no entry of code ") + code);
}

// A container's cells, taken or free, and the first place row by row where an item fits.
class Grid {
public:
  Grid(int rows, int columns)
      : rows_(rows), columns_(columns), taken_(static_cast<std::size_t>(rows * columns)) {}
  void Take(int row, int column, int height, int width) {
    for (int r = row; r < row + height && r < rows_; ++r) {
      for (int c = column; c < column + width && c < columns_; ++c) taken_[Cell(r, c)] = true;
    }
  }
  std::optional<std::pair<int, int>> TakeFirst(int height, int width) {
    for (int r = 0; r + height <= rows_; ++r) {
      for (int c = 0; c + width <= columns_; ++c) {
        if (Free(r, c, height, width)) {
          Take(r, c, height, width);
          return std::pair{r, c};
        }
      }
    }
    return std::nullopt;
  }

private:
  std::size_t Cell(int r, int c) const { return static_cast<std::size_t>(r * columns_ + c); }
  bool Free(int row, int column, int height, int width) const {
    for (int r = row; r < row + height; ++r) {
      for (int c = column; c < column + width; ++c) {
        if (taken_[Cell(r, c)]) return false;
      }
    }
    return true;
  }
  int rows_, columns_;
  std::vector<bool> taken_;
};

struct NewItem {
  std::string code;
  int page, row, column;
  bool operator==(const NewItem&) const = default;
};

// The new items a fill must add, in file order, the stamp each takes (counted from the fill's
// first) and how many stamps the fill takes: one for every item made, placed or not.
struct Expected {
  std::vector<NewItem> items;
  std::vector<int> stamps;
  int taken = 0;
};

std::ostream& operator<<(std::ostream& os, const NewItem& n) {
  return os << n.code << " on page " << n.page << " at (" << n.row << "," << n.column << ")";
}

// What a fill that keeps everything adds to `save` with main items of `main`: the Horadric Cube
// first, in the backpack, unless the backpack or the stash holds one; then main items in the
// backpack, the stash and (only inside a Horadric Cube) the cube, each until one finds no
// place.
Expected ExpectedItems(const TLaterSave& save, const TTypeRow& main) {
  std::vector<Grid> grids;
  bool has_cube = false;
  for (const TLaterContainer& container : save.Containers) {
    grids.emplace_back(container.Rows, container.Columns);
    for (const TLaterItem* item : ItemsIn(save, container)) {
      const Footprint cells = item->Cells();
      grids.back().Take(item->Row, item->Column, HeightOf(cells), WidthOf(cells));
      if (item->Code() == "box" && container.Page != kCubePage) has_cube = true;
    }
  }
  Expected expected;
  const auto make = [&](std::size_t k, std::string_view code, int height, int width) {
    const int stamp = expected.taken++;
    const auto at = grids[k].TakeFirst(height, width);
    if (!at) return false;
    expected.items.push_back({std::string(code), save.Containers[k].Page, at->first, at->second});
    expected.stamps.push_back(stamp);
    return true;
  };
  if (!has_cube) has_cube = make(0, "box", 2, 2);
  for (std::size_t k = 0; k < grids.size(); ++k) {
    if (save.Containers[k].Page == kCubePage && !has_cube) continue;
    while (make(k, main.Code(), main.Height, main.Width)) {
    }
  }
  return expected;
}

// The top-level items of the character's list, in file order.
std::vector<const TLaterItem*> CharacterItems(const TLaterSave& save) {
  std::vector<const TLaterItem*> items;
  for (const TLaterItem& item : save.Items) {
    if (item.Section == TSaveSection::Character && !item.InSocket) items.push_back(&item);
  }
  return items;
}

// The item version the facts give new items of a character of `version`.
unsigned NewItemVersion(std::uint32_t version, bool expansion) {
  if (version <= 92) return 100;
  if (version == 96) return expansion ? 101 : 2;
  return expansion ? 5 : 0;
}

// `width` bits of `bytes` from bit `from`, least significant first.
std::uint64_t BitsAt(const Bytes& bytes, std::size_t from, int width) {
  std::uint64_t value = 0;
  for (int k = 0; k < width; ++k) {
    const std::size_t bit = from + static_cast<std::size_t>(k);
    if (((unsigned{bytes.at(bit / 8)} >> (bit % 8)) & 1U) != 0) value |= std::uint64_t{1} << k;
  }
  return value;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Fills the save at `path` keeping every container, with main items of `main`.
FillAccount FillWith(const std::string& path, const TBaseItem* main, std::int64_t& stamp) {
  const TCatalogue no_catalogue;  // the table serves these saves, never a catalogue
  const FillOptions options{.SavePath = path, .MainBase = main, .ItemLevel = kLevel,
                            .NextStamp = stamp};
  return FillContainers(options, no_catalogue);
}

const char* const kFilledSaves[] = {
    "1.07-1.14d/d2v107.d2s",  "1.07-1.14d/d2v108.d2s",      "1.07-1.14d/d2v109b.d2s",
    "1.07-1.14d/d2v110f.d2s", "1.07-1.14d/classic.d2s",     "1.07-1.14d/nomerc.d2s",
    "1.07-1.14d/golem.d2s",   "1.07-1.14d/sets.d2s",        "resurrected/Amazon-97.d2s",
    "resurrected/Agelatus-98.d2s", "resurrected/Wilhelm-99.d2s", "resurrected/Barbarian-99.d2s",
};

// A simple type and an armour in every family, read back by the walk: the kept bytes as they
// were, the new items at the first free cells of that version's grids, the count, size and
// checksum right.
TEST(LaterFillTest, RealSavesTakeNewItemsAtTheFirstFreeCellsAndKeepEveryByte) {
  for (const char* file : kFilledSaves) {
    for (const char* code : {"gpv", "cap"}) {
      SCOPED_TRACE(std::string(file) + " with " + code);
      const Bytes before = RealSave(file);
      const TLaterSave original = ParseLaterSave(before);
      ASSERT_TRUE(original.Read()) << original.Refusal;
      const Expected expected = ExpectedItems(original, *FindItemType(code));
      TempDir dir;
      const std::string path = dir.Write("hero.d2s", before);
      std::int64_t stamp = 1000;
      const FillAccount account = FillWith(path, &Entry(code), stamp);
      EXPECT_EQ(stamp, 1000 + expected.taken);
      EXPECT_EQ(account.Added(), static_cast<int>(expected.items.size()));
      EXPECT_TRUE(account.NewItemsUntried);
      EXPECT_NE(account.ItemTable.find(original.Version->Game), std::string::npos);

      const Bytes after = ReadFile(path);
      const TLaterSave filled = ParseLaterSave(after);
      ASSERT_TRUE(filled.Read()) << filled.Refusal;
      EXPECT_EQ(IntegrityProblem(filled), "");  // the stored size and checksum hold
      ASSERT_EQ(filled.Count, original.Count + expected.items.size());
      EXPECT_EQ(U16At(after, original.CountAt), filled.Count);

      // Every byte but the count (and the size and checksum, which 87 and 89 lack: their name
      // lies there) is as read: the header, the kept items, what follows the list.
      Bytes head = Slice(before, 0, original.CountAt);
      if (original.Version->SizeAndChecksum) {
        std::copy(after.begin() + 8, after.begin() + 16, head.begin() + 8);
      }
      EXPECT_EQ(Slice(after, 0, original.CountAt), head);
      EXPECT_EQ(Slice(after, original.CountAt + 2, original.InsertAt),
                Slice(before, original.CountAt + 2, original.InsertAt));
      const std::size_t rest = before.size() - original.InsertAt;
      EXPECT_EQ(Slice(after, after.size() - rest, after.size()),
                Slice(before, original.InsertAt, before.size()));

      const std::vector<const TLaterItem*> items = CharacterItems(filled);
      std::vector<NewItem> made;
      for (std::size_t i = original.Count; i < items.size(); ++i) {
        const TLaterItem& item = *items[i];
        made.push_back({std::string(item.Code()), item.Page, item.Row, item.Column});
        EXPECT_EQ(item.Location, kStoredLocation);
        EXPECT_EQ(item.Simple, item.Type->Compact);
        EXPECT_EQ(item.Quality, item.Simple ? 0 : 2);
        EXPECT_EQ(item.ItemVersion, NewItemVersion(original.FileVersion, original.Expansion()));
        EXPECT_EQ(item.Children, 0);
      }
      EXPECT_EQ(made, expected.items);
    }
  }
}

// In 87–96 an extended item's id and level lie at fixed bits: the id is the low 32 bits of the
// stamp counter, which runs on from one save to the next; the level is the fill's, the
// Horadric Cube's 15.
TEST(LaterFillTest, IdsAreTheStampCounterAcrossSavesAndLevelsTheFills) {
  TempDir dir;
  const std::int64_t start = 0x1'FFFF'FFF0;  // the ids' low 32 bits wrap in the first save
  std::int64_t stamp = start;
  for (const char* file : {"1.07-1.14d/d2v110f.d2s", "1.07-1.14d/d2v109b.d2s"}) {
    SCOPED_TRACE(file);
    const Bytes before = RealSave(file);
    const TLaterSave original = ParseLaterSave(before);
    const Expected expected = ExpectedItems(original, *FindItemType("cap"));
    const std::string path = dir.Write("hero.d2s", before);
    const std::int64_t first = stamp;
    FillWith(path, &Entry("cap"), stamp);
    EXPECT_EQ(stamp, first + expected.taken);

    const Bytes bytes = ReadFile(path);
    const TLaterSave save = ParseLaterSave(bytes);
    ASSERT_TRUE(save.Read()) << save.Refusal;
    const std::vector<const TLaterItem*> items = CharacterItems(save);
    ASSERT_EQ(items.size(), original.Count + expected.items.size());
    for (std::size_t i = 0; i < expected.items.size(); ++i) {
      const TLaterItem& item = *items[original.Count + i];
      const std::size_t bit = std::size_t{item.Offset} * 8;
      EXPECT_EQ(BitsAt(bytes, bit + 111, 32),
                static_cast<std::uint32_t>(first + expected.stamps[i]));
      EXPECT_EQ(BitsAt(bytes, bit + 143, 7), item.Code() == "box" ? 15u : kLevel);
    }
  }
}

// A 1×1 type takes every free cell: a second fill of it finds the containers full and writes
// nothing.
TEST(LaterFillTest, ASecondFillFindsTheContainersFullAndWritesNothing) {
  for (const char* file : {"1.07-1.14d/d2v107.d2s", "resurrected/Barbarian-99.d2s"}) {
    SCOPED_TRACE(file);
    TempDir dir;
    const std::string path = dir.Write("hero.d2s", RealSave(file));
    std::int64_t stamp = 1;
    const FillAccount first = FillWith(path, &Entry("gpv"), stamp);
    EXPECT_TRUE(first.Written);
    const Bytes filled = ReadFile(path);
    const FillAccount second = FillWith(path, &Entry("gpv"), stamp);
    EXPECT_TRUE(second.Unchanged);
    EXPECT_FALSE(second.Written);
    EXPECT_EQ(second.Added(), 0);
    EXPECT_EQ(ReadFile(path), filled);
  }
}

// d2v110f's backpack filled up with potions: no room for the Horadric Cube, so the cube, whose
// cells lie inside it, takes nothing, and the account says so.
TEST(LaterFillTest, WithoutRoomForTheHoradricCubeTheCubeStaysEmpty) {
  const Bytes real = RealSave("1.07-1.14d/d2v110f.d2s");
  const TLaterSave save = ParseLaterSave(real);
  ASSERT_TRUE(save.Read());
  Grid backpack(4, 10);
  for (const TLaterItem* item : ItemsIn(save, save.Containers[0])) {
    backpack.Take(item->Row, item->Column, HeightOf(item->Cells()), WidthOf(item->Cells()));
  }
  std::vector<Bytes> potions;
  while (const auto at = backpack.TakeFirst(1, 1)) {
    // A simple Minor Healing Potion of 96, field by field: "JM", flags, item version, location,
    // slot, column, row, page, "hp1 ", no socketed items.
    potions.push_back(BitImage({{16, 0x4D4A}, {32, 0x00A00010}, {10, 101}, {3, 0}, {4, 0},
                                {4, static_cast<std::uint64_t>(at->second)},
                                {4, static_cast<std::uint64_t>(at->first)}, {3, kBackpackPage},
                                {8, 'h'}, {8, 'p'}, {8, '1'}, {8, ' '}, {1, 0}}));
  }
  const Bytes full = testing::WithItemsAt(real, save.CountAt, save.InsertAt, potions);
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", full);
  std::int64_t stamp = 0;
  const FillAccount account = FillWith(path, &Entry("gpv"), stamp);
  EXPECT_EQ(account.Required, RequiredOutcome::NoRoom);
  EXPECT_EQ(RequiredItemText(account),
            "required item (Horadric Cube, code box): no room for it in the backpack, not added");
  EXPECT_TRUE(account.Cube.Unfilled);
  EXPECT_EQ(account.Cube.AddedMain, 0);
  EXPECT_FALSE(account.Stash.Unfilled);
  EXPECT_EQ(account.Stash.AddedMain, 6 * 8);
  EXPECT_EQ(account.Backpack.AddedMain, 0);
  EXPECT_EQ(stamp, 1 + 1 + (48 + 1));  // the cube, the backpack's try, the stash

  const TLaterSave filled = ParseLaterSave(ReadFile(path));
  ASSERT_TRUE(filled.Read()) << filled.Refusal;
  EXPECT_TRUE(ItemsIn(filled, filled.Containers[2]).empty());
}

// A classic character is offered only the types of a classic game; one of 87, 89 or 92 gets
// no new item at all. Either refusal comes before any stamp is taken, and leaves the save as
// it was.
TEST(LaterFillTest, ClassicCharactersAreRefusedWhatTheyCannotHold) {
  Bytes classic87 = RealSave("1.07-1.14d/d2v107.d2s");
  classic87.at(24) &= static_cast<std::uint8_t>(~0x20);  // the status byte's expansion bit
  // A classic save of 92 ends at its corpse list: without the expansion's "jf" and "kf".
  Bytes classic92 = RealSave("1.07-1.14d/d2v109b.d2s");
  classic92.at(36) &= static_cast<std::uint8_t>(~0x20);
  classic92.resize(classic92.size() - 5);
  Reseal(classic92);
  const struct {
    const char* what;
    Bytes save;
    const char* code;
    std::string message;
  } cases[] = {
      {"an expansion rune, 1.10", RealSave("1.07-1.14d/classic.d2s"), "r01",
       "El Rune (r01) is not an item of a classic game; nothing was changed"},
      {"an expansion helm, 1.10", RealSave("1.07-1.14d/classic.d2s"), "dr1",
       "Wolf Head (dr1) is not an item of a classic game; nothing was changed"},
      {"a classic 1.07 character", classic87, "gpv",
       "the item version a classic 1.07–1.09 game writes is not known; nothing was changed"},
      {"a classic 1.09 character", classic92, "gpv",
       "the item version a classic 1.07–1.09 game writes is not known; nothing was changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.Write("hero.d2s", c.save);
    std::int64_t stamp = 7;
    EXPECT_EQ(testing::ErrorOf([&] { FillWith(path, &Entry(c.code), stamp); }), c.message);
    EXPECT_EQ(stamp, 7);
    EXPECT_EQ(ReadFile(path), c.save);
  }
}

// Each format makes its new items of the types that serve it: a catalogue's entry is no type of
// a later save, and the item table's entries are no types of a version-71 save; nor does a
// later save take an extended item of a level it cannot store. Each is refused before any
// stamp is taken.
TEST(LaterFillTest, WhatTheSavesTypesCannotMakeIsRefusedBeforeAnyStamp) {
  TempDir dir;
  const std::string later = dir.Write("later.d2s", RealSave("resurrected/Amazon-97.d2s"));
  const std::string old = dir.Write("old.d2s", testing::SignedSave({}));
  const TCatalogue catalogue = testing::CatalogueOf({TBaseItem(281, "Ring", 0, 1, 1)});
  std::int64_t stamp = 0;
  const FillOptions catalogue_ring{.SavePath = later, .MainBase = catalogue.BaseItems()[0],
                                   .NextStamp = stamp};
  EXPECT_EQ(testing::ErrorOf([&] { FillContainers(catalogue_ring, catalogue); }),
            "new items of a save of Resurrected 1.0–1.1 are of the game's item table, not of "
            "the catalogue's Ring; nothing was changed");
  const FillOptions table_ring{.SavePath = old, .MainBase = &Entry("rin"), .NextStamp = stamp};
  EXPECT_EQ(testing::ErrorOf([&] { FillContainers(table_ring, catalogue); }),
            "new items are not made of Ring (code rin): a letter code gives only the size of "
            "kept items of the catalogue's saves; nothing was changed");
  for (const std::uint8_t level : {std::uint8_t{0}, std::uint8_t{100}}) {
    const FillOptions too_high{.SavePath = later, .MainBase = &Entry("cap"), .ItemLevel = level,
                               .NextStamp = stamp};
    EXPECT_EQ(testing::ErrorOf([&] { FillContainers(too_high, catalogue); }),
              "an item level of " + std::to_string(level) + ", where new items of these saves "
              "take 1 to 99; nothing was changed");
  }
  EXPECT_EQ(stamp, 0);
  EXPECT_EQ(ReadFile(later), RealSave("resurrected/Amazon-97.d2s"));
}

}  // namespace
}  // namespace brimfill
