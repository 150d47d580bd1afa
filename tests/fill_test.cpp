#include "fill/fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "fill/save_file.h"
#include "model/item_type.h"
#include "platform/error.h"
#include "testing/fixtures.h"

namespace brimfill {
namespace {

using testing::Bytes;
using testing::CatalogueOf;
using testing::CompactImage;
using testing::EarImage;
using testing::ImageAt;
using testing::LongImage;
using testing::SignedSaveWith;
using testing::StandardImage;
using testing::ItemsOf;
using testing::ReadFile;
using testing::SignedSave;
using testing::StampOf;
using testing::TempDir;

struct Placed {
  std::uint8_t location, row, column;
  std::uint16_t code;
  std::int64_t stamp;
  bool operator==(const Placed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Placed& p) {
  return os << "{loc " << int(p.location) << " (" << int(p.row) << "," << int(p.column)
            << ") code " << p.code << " stamp " << p.stamp << "}";
}

Placed Describe(const TItem& item) {
  return {item.Location(), item.Row(), item.Column(), item.TypeCode(), StampOf(item)};
}

TEST(FillTest, WorkedExampleFillsAllThreeContainers) {
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", SignedSave({ImageAt(4, 0, 0, 308)}));
  const TCatalogue catalogue = CatalogueOf({TBaseItem(308, "Cube", 1, 1, 1),
                                            TBaseItem(100, "Big", 2, 2, 2),
                                            TBaseItem(200, "Gem", 3, 1, 1)});
  const std::int64_t s = 1000;
  std::int64_t stamp = s;
  FillOptions options{.SavePath = path,
                      .MainBase = catalogue.BaseItems[1].get(),
                      .PadBase = catalogue.BaseItems[2].get(),
                      .PadEnabled = true,
                      .NextStamp = stamp};
  const FillAccount account = FillContainers(options, catalogue);
  EXPECT_EQ(stamp, s + 30);
  EXPECT_FALSE(account.RequiredMade);
  EXPECT_EQ(account.ItemsWritten, 25);

  // Written order: kept items, then per container its main items, then its pad items.
  // Stamps: backpack main s..s+9 (s+10 rejected), stash main s+11..s+15 (s+16), cube main
  // s+17, s+18 (s+19), backpack pad rejected s+20, stash pad s+21..s+23 (s+24), cube pad s+25..
  std::vector<Placed> expected = {{4, 0, 0, 308, 0}};
  const auto add = [&](std::uint8_t location, std::uint16_t code, std::int64_t first,
                       std::initializer_list<std::pair<int, int>> places) {
    std::int64_t next = first;
    for (auto [r, c] : places) {
      expected.push_back({location, std::uint8_t(r), std::uint8_t(c), code, next++});
    }
  };
  add(0, 100, s, {{0, 0}, {0, 2}, {0, 4}, {0, 6}, {0, 8}, {2, 0}, {2, 2}, {2, 4}, {2, 6}, {2, 8}});
  add(4, 100, s + 11, {{0, 1}, {0, 3}, {2, 0}, {2, 2}, {2, 4}});
  add(4, 200, s + 21, {{0, 5}, {1, 0}, {1, 5}});
  add(3, 100, s + 17, {{0, 0}, {2, 0}});
  add(3, 200, s + 25, {{0, 2}, {1, 2}, {2, 2}, {3, 2}});

  std::vector<Placed> actual;
  for (const TItem& item : ItemsOf(path)) actual.push_back(Describe(item));
  actual[0].stamp = 0;  // the kept item is a fixture without a stamp
  EXPECT_EQ(actual, expected);
}

TEST(FillTest, SecondRunWithTheSameChoicesChangesNoByte) {
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", SignedSave({ImageAt(1, 0, 0, 50)}));
  const TCatalogue catalogue = CatalogueOf({TBaseItem(308, "Cube", 1, 2, 2),
                                            TBaseItem(100, "Big", 2, 2, 1),
                                            TBaseItem(200, "Gem", 3, 1, 1)});
  std::int64_t stamp = -1;
  FillOptions options{.SavePath = path,
                      .MainBase = catalogue.BaseItems[1].get(),
                      .PadBase = catalogue.BaseItems[2].get(),
                      .PadEnabled = true,
                      .NextStamp = stamp};
  FillContainers(options, catalogue);
  const Bytes first = ReadFile(path);
  const std::int64_t after_first = stamp;
  FillContainers(options, catalogue);
  EXPECT_EQ(ReadFile(path), first);
  EXPECT_EQ(stamp, after_first + 6);
}

// A save of every form, as the later 1.0x patches write them, with a socketed item.
struct MixedSave {
  std::vector<Bytes> images = {
      LongImage(kStash, 0, 4, "tow"),          // tower shield, 2×3
      StandardImage(kBackpack, 0, 0, 20),      // buckler, 2×2
      CompactImage(255, 0, 0, "hp1"),          // a potion in the belt
      EarImage(kBackpack, 3, 9),               // an ear, 1×1
      LongImage(kBackpack, 0, 2, "buc", 2),    // a socketed buckler, 2×2
      CompactImage(6, 0, 0, "gsv"),            //   in its first socket
      StandardImage(6, 0, 1, 140),             //   in its second
      StandardImage(kCube, 1, 1, 208),         // a cube item
  };
  std::vector<std::string> letters_known = {"tow", "buc", "hp1"};
};

TCatalogue MixedCatalogue(bool with_letters, bool with_208) {
  TCatalogue c;
  c.Add(TBaseItem(308, "Cube", 1, 2, 2));
  c.Add(TBaseItem(20, "Buckler", 2, 2, 2));
  c.Add(TBaseItem(5, "Gem", 3, 1, 1));
  if (with_208) c.Add(TBaseItem(208, "Rod", 4, 2, 1));
  if (with_letters) {
    c.Add(TBaseItem(static_cast<std::int32_t>(*ParseLetterCode("tow")), "Tower Shield", 0, 3, 2));
    c.Add(TBaseItem(static_cast<std::int32_t>(*ParseLetterCode("buc")), "Buckler", 0, 2, 2));
  }
  return c;
}

// The kept items of every form stay byte for byte, with the items in their sockets right after
// them, and new items go only where no kept item lies, at its catalogue size.
TEST(FillTest, KeptItemsOfEveryFormStayAsReadAndNewOnesGoAroundThem) {
  TempDir dir;
  const MixedSave mixed;
  const Bytes original = SignedSaveWith(mixed.images, {.count = 6});
  const std::string path = dir.Write("hero.d2s", original);
  const TCatalogue catalogue = MixedCatalogue(true, true);
  std::int64_t stamp = 0;
  const FillOptions options{.SavePath = path,
                            .MainBase = catalogue.BaseItems[2].get(),  // the 1×1 gem
                            .NextStamp = stamp};
  const FillAccount a = FillContainers(options, catalogue);
  EXPECT_EQ(a.Backpack.Kept, 3);
  EXPECT_EQ(a.Stash.Kept, 1);
  EXPECT_EQ(a.Cube.Kept, 1);
  EXPECT_EQ(a.Outside, 1);
  // Backpack: 40 − 4 (buckler) − 4 (socketed buckler) − 1 (ear) − 4 (required 2×2) = 27.
  EXPECT_TRUE(a.RequiredPlaced);
  EXPECT_EQ(a.Backpack.AddedMain, 27);
  EXPECT_EQ(a.Stash.AddedMain, 24 - 6);
  EXPECT_EQ(a.Cube.AddedMain, 12 - 2);

  const Bytes now = ReadFile(path);
  const auto first = static_cast<std::ptrdiff_t>(testing::ListPosOf() + 4);
  std::ptrdiff_t kept_bytes = 0;
  for (const Bytes& image : mixed.images) kept_bytes += static_cast<std::ptrdiff_t>(image.size());
  // Everything up to the list and the kept items are as they were; the count is the new one.
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + first - 2, now.begin()));
  EXPECT_EQ(now[static_cast<std::size_t>(first - 2)] |
                (now[static_cast<std::size_t>(first - 1)] << 8),
            6 + a.Added());
  EXPECT_TRUE(std::equal(original.begin() + first, original.begin() + first + kept_bytes,
                         now.begin() + first));
  EXPECT_EQ(now.size(), original.size() + 27 * static_cast<std::size_t>(a.Added()));
  EXPECT_EQ(Bytes(now.end() - 12, now.end()), testing::UsualRest());

  // No new item lies on a kept one: the second fill finds no room and changes no byte.
  const FillAccount again = FillContainers(options, catalogue);
  EXPECT_EQ(again.Added(), 0);
  EXPECT_EQ(ReadFile(path), now);
}

TEST(FillTest, ASocketedItemIsDroppedWithWhatItsSocketsHold) {
  TempDir dir;
  const MixedSave mixed;
  const std::string path = dir.Write("hero.d2s", SignedSaveWith(mixed.images, {.count = 6}));
  const TCatalogue catalogue = MixedCatalogue(true, true);
  std::int64_t stamp = 0;
  const FillOptions options{.SavePath = path, .KeepBackpack = false, .NextStamp = stamp};
  const FillAccount a = FillContainers(options, catalogue);
  EXPECT_EQ(a.Backpack.Dropped, 3);
  TSaveFile save;
  save.Open(path, true);
  save.LocateItemSection();
  const std::vector<TListedItem> items = save.ReadItems();
  // The tower shield, the potion, the cube item and the new required item.
  ASSERT_EQ(items.size(), 4u);
  for (const TListedItem& item : items) EXPECT_EQ(item.Sockets, 0) << item.Offset;
  EXPECT_EQ(items[3].Type, ItemType::Numeric(308));
}

// A kept item whose size the catalogue does not give refuses the fill, naming every such type
// with where its first item lies, before any stamp is taken; the ear never does.
TEST(FillTest, KeptItemsOfUnknownSizeRefuseTheFillUnlessTakenAsOneByOne) {
  const MixedSave mixed;
  struct Case {
    const char* what;
    bool letters, with_208;
    bool keep_stash, keep_cube;
    std::string message;  // empty: the fill runs
  };
  const Case cases[] = {
      {"three unknown", false, false, true, true,
       "the catalogue gives no size for \"tow\" (stash column 4, row 0), \"buc\" (backpack column "
       "2, row 0) and 208 (cube column 1, row 1); add these types to the catalogue, or do not keep "
       "those containers; nothing was changed"},
      {"one unknown", true, false, true, true,
       "the catalogue gives no size for 208 (cube column 1, row 1); add this type to the "
       "catalogue, or do not keep that container; nothing was changed"},
      {"the unknown ones dropped", false, false, false, false,
       "the catalogue gives no size for \"buc\" (backpack column 2, row 0); add this type to the "
       "catalogue, or do not keep that container; nothing was changed"},
      {"all known", true, true, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Bytes original = SignedSaveWith(mixed.images, {.count = 6});
    const std::string path = dir.Write("hero.d2s", original);
    const TCatalogue catalogue = MixedCatalogue(c.letters, c.with_208);
    std::int64_t stamp = 40;
    FillOptions options{.SavePath = path,
                        .KeepStash = c.keep_stash,
                        .KeepCube = c.keep_cube,
                        .MainBase = catalogue.BaseItems[2].get(),
                        .NextStamp = stamp};
    std::string error;
    try {
      FillContainers(options, catalogue);
    } catch (const FileError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.message);
    if (!c.message.empty()) {
      EXPECT_EQ(ReadFile(path), original);
      EXPECT_EQ(stamp, 40);
      // Taken as 1×1 on request, with the count in the account.
      options.AssumeOneByOne = true;
      const FillAccount a = FillContainers(options, catalogue);
      EXPECT_GT(a.UnknownKept, 0);
      EXPECT_NE(ReadFile(path), original);
    }
  }
}

// The required item's letter form "box " counts as the numeric 308 does: in the backpack or
// the stash, not in the cube.
TEST(FillTest, TheLetterFormOfTheRequiredItemCounts) {
  const std::pair<std::uint8_t, bool> cases[] = {
      {kBackpack, true}, {kStash, true}, {kCube, false}, {255, false}};
  for (const auto& [location, counts] : cases) {
    SCOPED_TRACE(int{location});
    TempDir dir;
    const std::string path = dir.Write("hero.d2s", SignedSaveWith({LongImage(location, 0, 0, "box")}));
    TCatalogue catalogue = MixedCatalogue(false, false);
    catalogue.Add(TBaseItem(static_cast<std::int32_t>(kRequiredLetters), "Cube", 0, 2, 2));
    std::int64_t stamp = 0;
    const FillOptions options{.SavePath = path, .NextStamp = stamp};
    const FillAccount a = FillContainers(options, catalogue);
    EXPECT_EQ(a.RequiredMade, !counts);
  }
}

}  // namespace
}  // namespace brimfill
