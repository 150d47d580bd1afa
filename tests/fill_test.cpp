#include "fill/fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fill/save_file.h"
#include "save/later_format.h"
#include "save/table_types.h"
#include "save/version71.h"
#include "model/item_type.h"
#include "model/store.h"
#include "platform/error.h"
#include "testing/fixtures.h"
#include "testing/later_fixtures.h"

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
                      .MainBase = catalogue.BaseItems()[1],
                      .PadBase = catalogue.BaseItems()[2],
                      .PadEnabled = true,
                      .NextStamp = stamp};
  const FillAccount account = FillContainers(options, catalogue);
  EXPECT_EQ(stamp, s + 30);
  EXPECT_EQ(account.Required, RequiredOutcome::NotNeeded);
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
                      .MainBase = catalogue.BaseItems()[1],
                      .PadBase = catalogue.BaseItems()[2],
                      .PadEnabled = true,
                      .NextStamp = stamp};
  FillContainers(options, catalogue);
  const Bytes first = ReadFile(path);
  const std::int64_t after_first = stamp;
  FillContainers(options, catalogue);
  EXPECT_EQ(ReadFile(path), first);
  EXPECT_EQ(stamp, after_first + 6);
}

// ---------------------------------------------------------------------------------------------
// The fill's policy: which items stay, when the required item is made and where it goes, how
// many new items each container takes and the stamps they all take.

constexpr std::uint16_t kMainCode = 100;  // 2×2
constexpr std::uint16_t kPadCode = 200;   // 1×1
constexpr std::uint16_t kChestCode = 300; // 4×10: a whole backpack
constexpr std::uint8_t kOutside = 1;      // a location outside the three containers
constexpr std::uint8_t kLevel = 40;
constexpr std::int64_t kStart = 1000;

TCatalogue PolicyCatalogue(bool with_required) {
  TCatalogue catalogue = CatalogueOf({TBaseItem(kMainCode, "Buckler", 7, 2, 2),
                                      TBaseItem(kPadCode, "Gem", 3, 1, 1),
                                      TBaseItem(kChestCode, "Chest", 0, 4, 10)});
  if (with_required) catalogue.Add(TBaseItem(RequiredCode, "Horadric Cube", 0x8C, 1, 1));
  return catalogue;
}

// Whether a fill with `o` keeps an item of a version-71 location.
bool KeepsLocation(const FillOptions& o, std::uint8_t location) {
  const TContainer* container = Version71ContainerAt(location);
  return container == nullptr || o.Keeps(container->Role);
}

// The account in one line: per container "kept/dropped +main/+pad", then the rest.
std::string Summary(const FillAccount& a) {
  std::string text;
  for (const TContainer& container : Version71Containers()) {
    const ContainerAccount& c = a.Of(container.Role);
    text += std::string(container.Name) + " " + std::to_string(c.Kept) + "/" +
            std::to_string(c.Dropped) + " +" + std::to_string(c.AddedMain) + "/+" +
            std::to_string(c.AddedPad) + ", ";
  }
  const char* required = "";
  switch (a.Required) {
    case RequiredOutcome::Added: required = "added"; break;
    case RequiredOutcome::NoRoom: required = "no room"; break;
    case RequiredOutcome::NotInCatalogue: required = "no entry"; break;
    case RequiredOutcome::NotNeeded: required = "present"; break;
  }
  text += "outside " + std::to_string(a.Outside) + ", required " + required;
  if (!a.RequiredName.empty()) text += " (" + a.RequiredName + ")";
  if (a.UnknownKept > 0) text += ", unknown " + std::to_string(a.UnknownKept);
  return text + ", stamps " + std::to_string(a.StampsTaken) + ", written " +
         std::to_string(a.ItemsWritten);
}

// Checks the file a fill wrote against its account: the kept items first, unchanged and in
// file order, then the new ones, each of its container, type and level, all with stamps of
// their own from the start on.
void ExpectBytesMatchTheAccount(const std::vector<ItemImage>& original, const FillOptions& o,
                                const FillAccount& a, const std::vector<TItem>& written) {
  std::vector<ItemImage> kept;
  for (const ItemImage& image : original) {
    const TItem item = TItem::CreateFromImage(image);
    if (KeepsLocation(o, item.Location())) kept.push_back(image);
  }
  ASSERT_EQ(static_cast<int>(written.size()), a.ItemsWritten);
  ASSERT_EQ(static_cast<int>(kept.size()), a.Kept());
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(written[i].GetImage(), kept[i]) << i;

  FillAccount counted;
  std::set<std::int64_t> stamps;
  for (std::size_t i = kept.size(); i < written.size(); ++i) {
    const TItem& item = written[i];
    const std::int64_t stamp = StampOf(item);
    EXPECT_TRUE(stamps.insert(stamp).second) << "stamp " << stamp << " twice";
    EXPECT_GE(stamp, kStart);
    EXPECT_LT(stamp, kStart + a.StampsTaken);
    ASSERT_NE(Version71ContainerAt(item.Location()), nullptr) << i;
    ContainerAccount& c = counted.Of(Version71ContainerAt(item.Location())->Role);
    switch (item.TypeCode()) {
      case RequiredCode:
        EXPECT_EQ(item.Location(), kBackpack);
        EXPECT_EQ(stamp, kStart);  // the first item made
        EXPECT_EQ(item.GetBits(56, 8), 15u);
        counted.Required = RequiredOutcome::Added;
        break;
      case kMainCode:
        EXPECT_EQ(item.GetBits(56, 8), kLevel);
        ++c.AddedMain;
        break;
      case kPadCode:
        EXPECT_EQ(item.GetBits(56, 8), kLevel);
        ++c.AddedPad;
        break;
      default:
        ADD_FAILURE() << "new item of code " << item.TypeCode();
    }
  }
  EXPECT_EQ(counted.Required == RequiredOutcome::Added, a.Required == RequiredOutcome::Added);
  for (const TContainer& container : Version71Containers()) {
    SCOPED_TRACE(container.Name);
    EXPECT_EQ(counted.Of(container.Role).AddedMain, a.Of(container.Role).AddedMain);
    EXPECT_EQ(counted.Of(container.Role).AddedPad, a.Of(container.Role).AddedPad);
  }
}

TEST(FillTest, PolicyTable) {
  enum Pad { kNoPad, kPad, kPadTypeButNotEnabled };
  struct Case {
    const char* what;
    std::vector<ItemImage> save;
    const char* keep;  // the containers whose items stay: b(ackpack), s(tash), c(ube)
    bool main;         // fill with the 2×2 main type
    Pad pad;
    bool with_required;  // the catalogue has an entry of the required code
    const char* account;
    bool assume_one_by_one = false;  // kept items of unknown size are taken as 1×1
  };
  const std::vector<ItemImage> one_in_each = {
      ImageAt(kBackpack, 0, 0, kPadCode, 1), ImageAt(kStash, 0, 0, kPadCode, 2),
      ImageAt(kCube, 0, 0, kPadCode, 3), ImageAt(kOutside, 0, 0, kPadCode, 4)};
  const Case cases[] = {
      // Keep and drop, per container; items outside the containers always stay.
      {"keep every container", one_in_each, "bsc", false, kNoPad, true,
       "backpack 1/0 +0/+0, stash 1/0 +0/+0, cube 1/0 +0/+0, outside 1, required added (Horadric Cube), "
       "stamps 1, written 5"},
      {"keep none", one_in_each, "", false, kNoPad, true,
       "backpack 0/1 +0/+0, stash 0/1 +0/+0, cube 0/1 +0/+0, outside 1, required added (Horadric Cube), "
       "stamps 1, written 2"},
      {"keep the stash only", one_in_each, "s", false, kNoPad, true,
       "backpack 0/1 +0/+0, stash 1/0 +0/+0, cube 0/1 +0/+0, outside 1, required added (Horadric Cube), "
       "stamps 1, written 3"},
      {"keep backpack and cube", one_in_each, "bc", false, kNoPad, true,
       "backpack 1/0 +0/+0, stash 0/1 +0/+0, cube 1/0 +0/+0, outside 1, required added (Horadric Cube), "
       "stamps 1, written 4"},
      {"a dropped item frees its cells", {ImageAt(kBackpack, 0, 0, kChestCode)}, "", true, kNoPad,
       true,
       "backpack 0/1 +9/+0, stash 0/0 +6/+0, cube 0/0 +2/+0, outside 0, required added (Horadric Cube), "
       "stamps 21, written 18"},
      // The required item.
      {"required item kept in the backpack", {ImageAt(kBackpack, 1, 1, RequiredCode)}, "bsc",
       false, kNoPad, true,
       "backpack 1/0 +0/+0, stash 0/0 +0/+0, cube 0/0 +0/+0, outside 0, required present (Horadric Cube), "
       "stamps 0, written 1"},
      {"required item kept in the stash", {ImageAt(kStash, 0, 0, RequiredCode)}, "bsc", false,
       kNoPad, true,
       "backpack 0/0 +0/+0, stash 1/0 +0/+0, cube 0/0 +0/+0, outside 0, required present (Horadric Cube), "
       "stamps 0, written 1"},
      {"required item in the cube", {ImageAt(kCube, 0, 0, RequiredCode)}, "bsc", false, kNoPad,
       true,
       "backpack 0/0 +0/+0, stash 0/0 +0/+0, cube 1/0 +0/+0, outside 0, required added (Horadric Cube), "
       "stamps 1, written 2"},
      {"required item outside the containers", {ImageAt(kOutside, 0, 0, RequiredCode)}, "bsc",
       false, kNoPad, true,
       "backpack 0/0 +0/+0, stash 0/0 +0/+0, cube 0/0 +0/+0, outside 1, required added (Horadric Cube), "
       "stamps 1, written 2"},
      {"required item in a dropped backpack", {ImageAt(kBackpack, 0, 0, RequiredCode)}, "sc",
       false, kNoPad, true,
       "backpack 0/1 +0/+0, stash 0/0 +0/+0, cube 0/0 +0/+0, outside 0, required added (Horadric Cube), "
       "stamps 1, written 1"},
      {"required item in a dropped stash", {ImageAt(kStash, 0, 0, RequiredCode)}, "bc", false,
       kNoPad, true,
       "backpack 0/0 +0/+0, stash 0/1 +0/+0, cube 0/0 +0/+0, outside 0, required added (Horadric Cube), "
       "stamps 1, written 1"},
      {"required item kept, its type absent from the catalogue",
       {ImageAt(kStash, 0, 0, RequiredCode)}, "bsc", false, kNoPad, false,
       "backpack 0/0 +0/+0, stash 1/0 +0/+0, cube 0/0 +0/+0, outside 0, required present, "
       "unknown 1, stamps 0, written 1", true},
      {"required type absent from the catalogue", {}, "bsc", true, kNoPad, false,
       "backpack 0/0 +10/+0, stash 0/0 +6/+0, cube 0/0 +2/+0, outside 0, required no entry, "
       "stamps 21, written 18"},
      {"no room for the required item", {ImageAt(kBackpack, 0, 0, kChestCode)}, "bsc", true,
       kNoPad, true,
       "backpack 1/0 +0/+0, stash 0/0 +6/+0, cube 0/0 +2/+0, outside 0, required no room (Horadric Cube), "
       "stamps 12, written 9"},
      // Kept items take their type's cells; one of a type the catalogue lacks takes one.
      {"kept item takes its type's size", {ImageAt(kBackpack, 0, 0, kMainCode)}, "bsc", false,
       kPad, true,
       "backpack 1/0 +0/+35, stash 0/0 +0/+24, cube 0/0 +0/+12, outside 0, required added (Horadric Cube), "
       "stamps 75, written 73"},
      {"kept item of unknown type, taken as 1×1 on request", {ImageAt(kBackpack, 0, 0, 499)},
       "bsc", false, kPad, true,
       "backpack 1/0 +0/+38, stash 0/0 +0/+24, cube 0/0 +0/+12, outside 0, required added (Horadric Cube), "
       "unknown 1, stamps 78, written 76", true},
      // Main then pad items; every candidate takes a stamp, the rejected last one of each too.
      {"main and pad fill an empty save", {}, "bsc", true, kPad, true,
       "backpack 0/0 +9/+3, stash 0/0 +6/+0, cube 0/0 +2/+4, outside 0, required added (Horadric Cube), "
       "stamps 31, written 25"},
      {"a pad type without padding adds no pads", {}, "bsc", true, kPadTypeButNotEnabled, true,
       "backpack 0/0 +9/+0, stash 0/0 +6/+0, cube 0/0 +2/+0, outside 0, required added (Horadric Cube), "
       "stamps 21, written 18"},
      {"pads alone", {}, "bsc", false, kPad, true,
       "backpack 0/0 +0/+39, stash 0/0 +0/+24, cube 0/0 +0/+12, outside 0, required added (Horadric Cube), "
       "stamps 79, written 76"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.Write("hero.d2s", SignedSave(c.save));
    const TCatalogue catalogue = PolicyCatalogue(c.with_required);
    const std::string keep = c.keep;
    std::int64_t stamp = kStart;
    FillOptions options{.SavePath = path,
                        .KeepBackpack = keep.find('b') != std::string::npos,
                        .KeepStash = keep.find('s') != std::string::npos,
                        .KeepCube = keep.find('c') != std::string::npos,
                        .MainBase = c.main ? catalogue.FirstOfCode(kMainCode) : nullptr,
                        .PadBase = c.pad != kNoPad ? catalogue.FirstOfCode(kPadCode) : nullptr,
                        .PadEnabled = c.pad == kPad,
                        .ItemLevel = kLevel,
                        .NextStamp = stamp,
                        .AssumeOneByOne = c.assume_one_by_one};
    const FillAccount account = FillContainers(options, catalogue);
    EXPECT_EQ(Summary(account), c.account);
    EXPECT_EQ(stamp - kStart, account.StampsTaken);
    ExpectBytesMatchTheAccount(c.save, options, account, ItemsOf(path));
  }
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

// With 208 of the size `rod` (2×1 unless given).
TCatalogue MixedCatalogue(bool with_letters, bool with_208, Footprint rod = MakeFootprint(2, 1)) {
  TCatalogue c;
  c.Add(TBaseItem(308, "Cube", 1, 2, 2));
  c.Add(TBaseItem(20, "Buckler", 2, 2, 2));
  c.Add(TBaseItem(5, "Gem", 3, 1, 1));
  if (with_208) c.Add(TBaseItem(208, "Rod", 4, HeightOf(rod), WidthOf(rod)));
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
                            .MainBase = catalogue.BaseItems()[2],  // the 1×1 gem
                            .NextStamp = stamp};
  const FillAccount a = FillContainers(options, catalogue);
  EXPECT_EQ(a.Backpack.Kept, 3);
  EXPECT_EQ(a.Stash.Kept, 1);
  EXPECT_EQ(a.Cube.Kept, 1);
  EXPECT_EQ(a.Outside, 1);
  // Backpack: 40 − 4 (buckler) − 4 (socketed buckler) − 1 (ear) − 4 (required 2×2) = 27.
  EXPECT_EQ(a.Required, RequiredOutcome::Added);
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
  const TListedItems items = ParseSave(save.FileBytes(), {}).Items;
  // The tower shield, the potion, the cube item and the new required item.
  ASSERT_EQ(items.size(), 4u);
  for (const TListedItem& item : items) EXPECT_EQ(item.Sockets, 0) << item.Offset;
  EXPECT_EQ(items[3].Type, ItemType::Numeric(308));
}

// A kept item whose size the catalogue does not give refuses the fill, naming every such type
// with where its first item lies, before any stamp is taken; the ear never does. An entry with
// no height or no width gives no size either: it would leave its items out of the grid. Taken
// as 1×1 on request, such an item keeps new ones off its cell.
TEST(FillTest, KeptItemsOfUnknownSizeRefuseTheFillUnlessTakenAsOneByOne) {
  const MixedSave mixed;
  struct Case {
    const char* what;
    bool letters, with_208;
    bool keep_stash, keep_cube;
    std::string message;  // empty: the fill runs
    Footprint rod = MakeFootprint(2, 1);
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
      {"an entry of no width", true, true, true, true,
       "the catalogue gives no size for 208 (cube column 1, row 1; its entry has no width); give "
       "this type a size in the catalogue, or do not keep that container; nothing was changed",
       MakeFootprint(2, 0)},
      {"a 0×0 entry and two missing", false, true, true, true,
       "the catalogue gives no size for \"tow\" (stash column 4, row 0), \"buc\" (backpack column "
       "2, row 0) and 208 (cube column 1, row 1; its entry has no height or width); add these "
       "types to the catalogue or give them a size, or do not keep those containers; nothing was "
       "changed",
       MakeFootprint(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Bytes original = SignedSaveWith(mixed.images, {.count = 6});
    const std::string path = dir.Write("hero.d2s", original);
    const TCatalogue catalogue = MixedCatalogue(c.letters, c.with_208, c.rod);
    std::int64_t stamp = 40;
    FillOptions options{.SavePath = path,
                        .KeepStash = c.keep_stash,
                        .KeepCube = c.keep_cube,
                        .MainBase = catalogue.BaseItems()[2],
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
      // The 1×1 gem fills the cube around its kept item.
      EXPECT_EQ(a.Cube.AddedMain, c.keep_cube ? 11 : 12);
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
    EXPECT_EQ(a.Required, counts ? RequiredOutcome::NotNeeded : RequiredOutcome::Added);
  }
}

// A save of 1.07–1.14d or Resurrected is filled with its item table's types and refused an
// entry of the catalogue; one whose walk or checksum fails is refused before any item is made.
// A refused save is left as it was and takes no stamp.
TEST(FillTest, LaterSavesAreFilledOfTheirTableOrRefusedAndLeftAsTheyWere) {
  Bytes damaged = testing::RealSave("1.07-1.14d/d2v110f.d2s");
  damaged[30] = 1;  // in the name's padding: the checksum no longer matches
  const TCatalogue catalogue = CatalogueOf({TBaseItem(308, "Cube", 0, 1, 1)});
  const struct {
    const char* what;
    Bytes bytes;
    const TBaseItem* main;  // of the save's table unless the catalogue's
    std::string message;    // empty: it fills
  } cases[] = {
      {"1.07–1.14d", testing::RealSave("1.07-1.14d/d2v109b.d2s"), nullptr, ""},
      {"Resurrected", testing::RealSave("resurrected/Barbarian-99.d2s"), nullptr, ""},
      {"Resurrected, a catalogue's entry", testing::RealSave("resurrected/Barbarian-99.d2s"),
       catalogue.BaseItems()[0],
       "new items of a save of Resurrected 2.5 and later are of the game's item table, not of "
       "the catalogue's Cube; nothing was changed"},
      {"a wrong checksum", damaged, nullptr,
       "the save's checksum does not match its bytes: it may be damaged or still being "
       "written; nothing was changed"},
      {"cut short", testing::RealSave("1.07-1.14d/err-eof.d2s"), nullptr,
       "the iron golem's item at bit 7740: unknown item code \"\\x06\\x00w \"; nothing was "
       "changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.Write("hero.d2s", c.bytes);
    std::int64_t stamp = 5;
    const TTableTypes* table = TableTypesOf(c.bytes);
    const TBaseItem* main = c.main != nullptr ? c.main : table->MainNamed("Perfect Amethyst");
    const FillOptions options{.SavePath = path, .MainBase = main, .NextStamp = stamp,
                              .Backup = true};
    if (c.message.empty()) {
      const FillAccount account = FillContainers(options, catalogue);
      EXPECT_TRUE(account.Written);
      EXPECT_TRUE(account.NewItemsUntried);
      EXPECT_EQ(stamp, 5 + account.StampsTaken);
      EXPECT_GT(account.Added(), 0);
      EXPECT_EQ(ReadFile(account.BackupPath), c.bytes);
      EXPECT_TRUE(ParseLaterSave(ReadFile(path)).Read());
      continue;
    }
    EXPECT_EQ(testing::ErrorOf([&] { FillContainers(options, catalogue); }), c.message);
    EXPECT_EQ(stamp, 5);
    EXPECT_EQ(ReadFile(path), c.bytes);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"hero.d2s"});
  }
}

// A fill asks for the catalogue only for a save whose format has no types of its own, once it
// has parsed the save and before it writes: a later save fills without it, and a catalogue
// that cannot be read leaves a save of 1.00–1.06 as it was.
TEST(FillTest, TheCatalogueIsAskedForOnlyForASaveItServes) {
  const TCatalogue catalogue = CatalogueOf({TBaseItem(308, "Cube", 1, 1, 1)});
  int asked = 0;
  const TCatalogueReader unreadable = [&asked]() -> const TCatalogue& {
    ++asked;
    throw FileError("Brimfill.dat is damaged");
  };
  TempDir dir;
  const Bytes later = testing::RealSave("resurrected/Barbarian-99.d2s");
  std::int64_t stamp = 1;
  const FillOptions later_options{
      .SavePath = dir.Write("later.d2s", later),
      .MainBase = TableTypesOf(later)->MainNamed("Perfect Amethyst"),
      .NextStamp = stamp};
  EXPECT_GT(FillContainers(later_options, unreadable).Added(), 0);
  EXPECT_EQ(asked, 0);

  const Bytes old = SignedSave({ImageAt(4, 0, 0, 308)});
  const std::string path = dir.Write("old.d2s", old);
  const FillOptions old_options{.SavePath = path, .MainBase = catalogue.BaseItems()[0],
                                .NextStamp = stamp};
  EXPECT_EQ(testing::ErrorOf([&] { FillContainers(old_options, unreadable); }),
            "Brimfill.dat is damaged");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ReadFile(path), old);
}

}  // namespace
}  // namespace brimfill
