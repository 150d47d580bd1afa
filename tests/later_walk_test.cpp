/*
 * Tests ParseLaterSave, the bit-level walk behind the later formats, on real saves, on
 * hand-changed saves and on items built field by field. RealSaves holds each save's hand-read
 * figures, which the first test compares with the header facts, list positions and per-place
 * counts. Each DamageCase changes a save and looks for part of its refusal. CapImage and the ear
 * and item lambdas build item images from testing::Field widths. WithItemsAt splices such an image
 * into a list, so whether the walk reaches the file's end shows whether each field was read with
 * its era's width. Changed files are resealed, so the change itself, not a stale size or checksum,
 * decides the outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "save/checksum.h"
#include "save/later_format.h"
#include "testing/fixtures.h"
#include "testing/later_fixtures.h"

namespace brimfill {
namespace {

using testing::BitImage;
using testing::Bytes;
using testing::Field;
using testing::FromHex;
using testing::PutU16At;
using testing::PutU32At;
using testing::ReadOrder;
using testing::RealSave;
using testing::Reseal;
using testing::WithItemsAt;

// kPlaceCount follows kItemPlaces, so a Places array compares whole with CountByPlace's result.
constexpr std::size_t kPlaceCount = kItemPlaces;

// Counts by place, in TItemPlace's order: backpack, stash, cube, equipped, belt, cursor,
// socketed, mercenary, golem, corpse.
using Places = std::array<std::size_t, kPlaceCount>;

struct ItemCase {
  // offset is the item's first byte. location, column, row and page are its stored fields, and
  // size is its own length in bytes without the items in its sockets: the Mage Plate at 1345 is 48
  // bytes, and its first rune starts at 1345 + 48 = 1393.
  std::size_t offset;
  const char* code;
  int location, column, row, page;
  std::size_t size;
};

// The figures below were read from the saves' bytes by hand with the facts' rules, or are the
// facts' worked examples (the Buckler of d2v107 and d2v110f, the scroll of d2v110f and
// Amazon-97, the Grand Charm of nomerc, the charm of Wilhelm-99).
struct RealSaveCase {
  const char* file;
  std::uint32_t version;
  const char* name;
  int level;
  bool expansion;
  // list_at is where the character's list header starts and count is its stored count. insert_at
  // is where that list ends, which is where a new item would go, and walk_end is where the whole
  // walk stops. items counts every item the walk holds, socketed and other sections' items
  // included: for d2v107, the 4 bytes between 776 and 780 are an empty corpse list.
  std::size_t list_at, count, insert_at, walk_end, items;
  Places places;
  std::vector<ItemCase> some;
};

const std::vector<RealSaveCase>& RealSaves() {
  // The table is a function-local static, so it is built once and shared by every test that calls
  // RealSaves.
  static const std::vector<RealSaveCase> saves = {
      {"1.07-1.14d/d2v107.d2s", 87, "testtt", 1, true, 641, 8, 776, 780, 8,
       {2, 0, 0, 2, 4, 0, 0, 0, 0, 0},
       {{645, "hp1", 2, 0, 0, 0, 14}, {701, "tsc", 0, 9, 3, 1, 14}, {752, "buc", 1, 0, 0, 0, 24}}},
      {"1.07-1.14d/d2v108.d2s", 89, "fddfss", 1, true, 641, 8, 776, 780, 8,
       {2, 0, 0, 2, 4, 0, 0, 0, 0, 0},
       {{715, "isc", 0, 9, 2, 1, 14}}},
      {"1.07-1.14d/d2v109b.d2s", 92, "sdfsf", 1, true, 845, 8, 980, 989, 8,
       {2, 0, 0, 2, 4, 0, 0, 0, 0, 0},
       {{849, "hp1", 2, 0, 0, 0, 14}, {905, "tsc", 0, 9, 3, 1, 14}}},
      {"1.07-1.14d/d2v109d.d2s", 92, "afa", 1, true, 845, 8, 980, 989, 8,
       {2, 0, 0, 2, 4, 0, 0, 0, 0, 0},
       {{919, "isc", 0, 9, 2, 1, 14}}},
      {"1.07-1.14d/d2v110f.d2s", 96, "dfgdf", 1, true, 835, 8, 971, 980, 8,
       {2, 0, 0, 2, 4, 0, 0, 0, 0, 0},
       {{853, "hp1", 2, 1, 0, 0, 14}, {895, "tsc", 0, 9, 3, 1, 14}, {923, "hax", 1, 4, 0, 0, 23},
        {946, "buc", 1, 5, 0, 0, 25}}},
      {"1.07-1.14d/d2v111b.d2s", 96, "sdfsdf", 1, true, 835, 8, 971, 980, 8,
       {2, 0, 0, 2, 4, 0, 0, 0, 0, 0},
       {{909, "isc", 0, 9, 2, 1, 14}}},
      {"1.07-1.14d/d2v112a.d2s", 96, "dfgdfhd", 1, true, 835, 8, 971, 980, 8,
       {2, 0, 0, 2, 4, 0, 0, 0, 0, 0},
       {{895, "tsc", 0, 9, 3, 1, 14}}},
      {"1.07-1.14d/d2v113c.d2s", 96, "test", 3, true, 844, 4, 904, 913, 4,
       {0, 0, 0, 0, 4, 0, 0, 0, 0, 0},
       {{848, "hp1", 2, 0, 0, 0, 14}}},
      {"1.07-1.14d/classic.d2s", 96, "classic", 1, false, 835, 7, 949, 953, 7,
       {2, 0, 0, 1, 4, 0, 0, 0, 0, 0},
       {{895, "tsc", 0, 9, 3, 1, 14}, {909, "isc", 0, 9, 2, 1, 14}}},
      {"1.07-1.14d/ear.d2s", 96, "abcdejdjkdjkjdj", 34, true, 840, 9, 1001, 1010, 9,
       {3, 0, 0, 2, 4, 0, 0, 0, 0, 0},
       {{928, "ear", 0, 0, 0, 1, 25}}},
      {"1.07-1.14d/golem.d2s", 96, "golem", 1, true, 835, 7, 949, 981, 8,
       {2, 0, 0, 1, 4, 0, 0, 0, 1, 0},
       {{958, "7ls", 1, 4, 0, 0, 23}}},
      {"1.07-1.14d/nomerc.d2s", 96, "ama_none", 1, true, 843, 2, 896, 905, 2,
       {1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
       {{847, "box", 0, 8, 1, 1, 22}, {869, "cm3", 0, 0, 0, 4, 27}}},
      {"1.07-1.14d/sets.d2s", 96, "abcdejdjkdjkjdj", 34, true, 840, 11, 1224, 1233, 11,
       {6, 0, 0, 5, 0, 0, 0, 0, 0, 0},
       {{844, "ear", 0, 0, 0, 1, 25}, {1006, "lea", 0, 3, 1, 1, 38}}},
      {"resurrected/Amazon-97.d2s", 97, "Amazon", 1, true, 835, 8, 937, 946, 8,
       {2, 0, 0, 2, 4, 0, 0, 0, 0, 0},
       {{879, "tsc", 0, 9, 3, 1, 9}, {917, "buc", 1, 5, 0, 0, 20}}},
      {"resurrected/Agelatus-98.d2s", 98, "Agelatus", 66, true, 848, 54, 2475, 2684, 82,
       {9, 19, 1, 11, 14, 0, 25, 3, 0, 0},
       {{852, "cm2", 0, 1, 0, 1, 22}, {1345, "xtp", 0, 0, 7, 5, 48}, {1393, "r04", 6, 0, 0, 0, 10}}},
      {"resurrected/Wilhelm-99.d2s", 99, "Wilhelm", 1, true, 835, 14, 1074, 1083, 14,
       {2, 6, 0, 2, 4, 0, 0, 0, 0, 0},
       {{897, "cm3", 0, 0, 0, 5, 23}, {879, "tsc", 0, 9, 3, 1, 9}}},
      {"resurrected/Barbarian-99.d2s", 99, "Barbarian", 93, true, 848, 86, 2907, 3118, 111,
       {33, 22, 4, 12, 15, 0, 22, 3, 0, 0},
       {{852, "rin", 0, 9, 0, 5, 45}, {2647, "box", 0, 0, 0, 1, 17}}},
  };
  return saves;
}

// This searches every section, so it also finds mercenary, golem, corpse and socketed items; it
// returns nullptr when no item starts at that offset.
const TLaterItem* ItemAtOffset(const TLaterSave& save, std::size_t offset) {
  for (const TLaterItem& item : save.Items) {
    if (item.Offset == offset) return &item;
  }
  return nullptr;
}

TEST(LaterWalkTest, RealSavesWalkToTheirEnd) {
  for (const RealSaveCase& c : RealSaves()) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = RealSave(c.file);
    const TLaterSave save = ParseLaterSave(bytes);
    ASSERT_EQ(save.Refusal, "");
    ASSERT_TRUE(save.Read());
    EXPECT_EQ(save.FileVersion, c.version);
    EXPECT_EQ(save.Name, c.name);
    EXPECT_EQ(save.Level, c.level);
    EXPECT_EQ(save.Expansion(), c.expansion);
    EXPECT_EQ(IntegrityProblem(save), "");
    // The skills section lies in the 32 bytes between the attributes' end and the character's
    // list. In Amazon-97 it starts at 803, and its list at 803 + 32 = 835.
    EXPECT_EQ(save.AttributesEnd + 32, c.list_at);
    EXPECT_EQ(save.ListAt, c.list_at);
    // The 16-bit count follows the list header's two bytes, so it sits at list_at + 2.
    EXPECT_EQ(save.CountAt, c.list_at + 2);
    EXPECT_EQ(save.Count, c.count);
    EXPECT_EQ(save.InsertAt, c.insert_at);
    EXPECT_EQ(save.WalkEnd, c.walk_end);
    EXPECT_EQ(save.Items.size(), c.items);
    EXPECT_EQ(CountByPlace(save), c.places);
    for (const ItemCase& i : c.some) {
      SCOPED_TRACE(i.offset);
      const TLaterItem* item = ItemAtOffset(save, i.offset);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->Code(), i.code);
      EXPECT_EQ(item->Location, i.location);
      EXPECT_EQ(item->Column, i.column);
      EXPECT_EQ(item->Row, i.row);
      EXPECT_EQ(item->Page, i.page);
      EXPECT_EQ(item->Size, i.size);
    }
    // The items lie back to back: each list from its header on, the items in sockets right
    // after their parent.
    std::size_t top_level = 0;
    for (std::size_t k = 0; k < save.Items.size(); ++k) {
      const TLaterItem& item = save.Items[k];
      if (item.Section == TSaveSection::Character && !item.InSocket) ++top_level;
      if (k + 1 < save.Items.size() && save.Items[k + 1].Section == item.Section &&
          !save.Items[k + 1].InSocket && !item.InSocket) {
        EXPECT_EQ(item.End(), save.Items[k + 1].Offset);
      }
    }
    EXPECT_EQ(top_level, c.count);
  }
}

TEST(LaterWalkTest, ContainersHaveTheSizesOfTheirVersionAndCharacter) {
  struct Case {
    const char* file;
    int stash_rows, stash_columns;
  };
  const Case cases[] = {{"1.07-1.14d/classic.d2s", 4, 6},
                        {"1.07-1.14d/d2v107.d2s", 8, 6},
                        {"1.07-1.14d/d2v110f.d2s", 8, 6},
                        {"resurrected/Amazon-97.d2s", 10, 10},
                        {"resurrected/Barbarian-99.d2s", 10, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const TLaterSave save = ParseLaterSave(RealSave(c.file));
    ASSERT_TRUE(save.Read());
    // Containers is a fixed array of three, so it unpacks as backpack, stash and cube.
    const auto& [backpack, stash, cube] = save.Containers;
    EXPECT_EQ(std::string(backpack.Name), "backpack");
    EXPECT_EQ(backpack.Page, kBackpackPage);
    EXPECT_EQ(backpack.Rows, 4);
    EXPECT_EQ(backpack.Columns, 10);
    EXPECT_EQ(std::string(stash.Name), "stash");
    EXPECT_EQ(stash.Page, kStashPage);
    EXPECT_EQ(stash.Rows, c.stash_rows);
    EXPECT_EQ(stash.Columns, c.stash_columns);
    EXPECT_EQ(std::string(cube.Name), "cube");
    EXPECT_EQ(cube.Page, kCubePage);
    EXPECT_EQ(cube.Rows, 4);
    EXPECT_EQ(cube.Columns, 3);
  }
  // Barbarian-99's four cube items all carry kCubePage, and its 22 stash items match the stash
  // entry of its Places row.
  const TLaterSave barbarian = ParseLaterSave(RealSave("resurrected/Barbarian-99.d2s"));
  const std::vector<const TLaterItem*> cube = ItemsIn(barbarian, barbarian.Containers[2]);
  ASSERT_EQ(cube.size(), 4u);
  for (const TLaterItem* item : cube) EXPECT_EQ(item->Page, kCubePage);
  EXPECT_EQ(ItemsIn(barbarian, barbarian.Containers[1]).size(), 22u);
}

TEST(LaterWalkTest, TheHeaderGivesTheCharactersFactsAndTheChecksum) {
  // The facts' example: d2v110f holds 980 at 8 and 0x3710CAE0 at 12.
  const TLaterSave save = ParseLaterSave(RealSave("1.07-1.14d/d2v110f.d2s"));
  // d2v110f stores a checksum, and the one computed from its bytes equals the stored one. d2v107,
  // of version 87, stores none.
  EXPECT_TRUE(save.HasChecksum);
  EXPECT_EQ(save.StoredSize, 980u);
  EXPECT_EQ(save.StoredChecksum, 0x3710CAE0u);
  EXPECT_EQ(save.Checksum, 0x3710CAE0u);
  EXPECT_EQ(save.Class, 4);  // a Barbarian
  EXPECT_FALSE(ParseLaterSave(RealSave("1.07-1.14d/d2v107.d2s")).HasChecksum);

  const TLaterSave agelatus = ParseLaterSave(RealSave("resurrected/Agelatus-98.d2s"));
  EXPECT_EQ(agelatus.MercenaryId, 0xA6A8B112u);
  EXPECT_EQ(agelatus.Class, 1);  // a Sorceress
  // Status is the header's byte as stored; the classic save's holds 0.
  EXPECT_EQ(agelatus.Status, 0x28);
  EXPECT_EQ(ParseLaterSave(RealSave("1.07-1.14d/classic.d2s")).Status, 0);
}

// The checksum of a file given in pieces is that of its bytes wherever they are cut, the cut
// inside the checksum's own four bytes (12–15) too, and those bytes count as 0 whatever they hold.
TEST(LaterWalkTest, TheChecksumOfPiecesIsTheChecksumOfTheWholeFile) {
  Bytes bytes = RealSave("1.07-1.14d/d2v110f.d2s");
  const std::span<const std::uint8_t> all(bytes);
  // cut covers the first 25 bytes, which takes in the checksum's bytes 12 to 15. second steps by 3
  // from cut, so the middle piece may be empty or several bytes long. The three spans together
  // always cover the whole file.
  for (std::size_t cut = 0; cut <= 24; ++cut) {
    for (std::size_t second = cut; second <= 24; second += 3) {
      EXPECT_EQ(SaveChecksum({all.first(cut), all.subspan(cut, second - cut), all.subspan(second)}),
                0x3710CAE0u)
          << cut << " " << second;
    }
  }
  // Filling the checksum's own bytes with 0xFF leaves the sum at 0x3710CAE0, because those bytes
  // count as zero.
  std::fill(bytes.begin() + 12, bytes.begin() + 16, std::uint8_t{0xFF});
  EXPECT_EQ(SaveChecksum({std::span<const std::uint8_t>(bytes)}), 0x3710CAE0u);
}

TEST(LaterWalkTest, AResurrectedNameIsUtf8FromByte267) {
  Bytes bytes = RealSave("resurrected/Wilhelm-99.d2s");
  const std::string name = "Jürgen";  // 7 bytes of UTF-8
  // The 16 bytes 267–282 are cleared first, so a NUL follows the 7-byte name.
  std::fill(bytes.begin() + 267, bytes.begin() + 283, 0);
  std::copy(name.begin(), name.end(), bytes.begin() + 267);
  // Reseal brings the stored size and checksum in line with the edited bytes.
  Reseal(bytes);
  const TLaterSave save = ParseLaterSave(bytes);
  ASSERT_TRUE(save.Read());
  EXPECT_EQ(save.Name, name);
  // A name that fills all 16 bytes with no NUL is still read, whole, as 16 characters.
  std::fill(bytes.begin() + 267, bytes.begin() + 283, 'x');  // no NUL at all: 16 bytes
  EXPECT_EQ(ParseLaterSave(bytes).Name, std::string(16, 'x'));
}

TEST(LaterWalkTest, VersionsAreNamedAsPlayersKnowThem) {
  const struct {
    std::uint32_t version;
    const char* text;
  } cases[] = {
      {87, "game version 1.07 and the expansion 1.08 (file version 87)"},
      {89, "game version 1.08 (file version 89)"},
      {92, "game version 1.09 (file version 92)"},
      {96, "game version 1.10–1.14d (file version 96)"},
      {97, "Resurrected 1.0–1.1 (file version 97)"},
      {98, "Resurrected 2.4 (file version 98)"},
      {99, "Resurrected 2.5 and later (file version 99)"},
      {71, "game version 1.00–1.06 (file version 71)"},
      {105, "file version 105"},
      {80, "file version 80"},
      {0, "file version 0"},
  };
  // A known version gets its game release and file number; 71 is named here but refused by the
  // walk, as a damage case below shows. Any other number, here 105, 80 and 0, gets only "file
  // version N".
  for (const auto& c : cases) EXPECT_EQ(GameVersionText(c.version), c.text);
}


// A real save changed by hand: the change, and a part of the refusal it must give.
struct DamageCase {
  const char* what;
  const char* file;
  std::function<void(Bytes&)> change;
  // refusal is searched for as a substring, so a case may give only the telling part, such as
  // "item 9".
  const char* refusal;
};

// The bit position counts from the file's first byte. The cases write item fields as offset × 8 +
// bit within the item, so the stat id of the charm at 869 sits at 869 × 8 + 182 = 7134.
void SetBits(Bytes& bytes, std::size_t bit, int width, std::uint64_t value) {
  testing::SetBitsIn(bytes, static_cast<int>(bit), width, value);
}

TEST(LaterWalkTest, DamagedSavesAreRefusedWithWhereAndWhy) {
  // A refusal names where the walk stopped: a byte for a section header, a bit for an item. The
  // bit is that of the field at fault, or the item's first bit when the item as a whole is
  // refused. The code change at 839 × 8 + 76 is reported at bit 6788, and the page change on the
  // scroll at 895 × 8 = 7160. With a count of 7, Amazon-97's eighth item, the Buckler at 917, is
  // taken for the corpse list; a count of 9 runs into a ninth item.
  const DamageCase cases[] = {
      {"cut inside an item", "resurrected/Amazon-97.d2s", [](Bytes& b) { b.resize(900); },
       "the file ends inside item 7"},
      {"cut inside a type code", "resurrected/Amazon-97.d2s", [](Bytes& b) { b.resize(846); },
       "the file ends inside item 1"},
      {"cut inside the mercenary's list", "resurrected/Agelatus-98.d2s",
       [](Bytes& b) { b.resize(2600); }, "the file ends inside the mercenary's item 3"},
      {"a header only", "resurrected/Agelatus-98.d2s", [](Bytes& b) { b.resize(335); },
       "the file ends at byte 335, before the character's attributes at byte 765"},
      // The Grand Charm's property id at item bit 182 (the facts' worked example).
      {"an unknown stat id", "1.07-1.14d/nomerc.d2s",
       [](Bytes& b) { SetBits(b, 869 * 8 + 182, 9, 400); },
       "item 2 at bit 7134: unknown stat id 400"},
      {"a stat id its version does not store", "1.07-1.14d/nomerc.d2s",
       [](Bytes& b) { SetBits(b, 869 * 8 + 182, 9, 203); },
       "item 2 at bit 7134: stat id 203, which saves of this version do not hold"},
      {"an unknown code", "1.07-1.14d/d2v110f.d2s",
       [](Bytes& b) { SetBits(b, 839 * 8 + 76, 32, 0x207A7A7A); },
       "item 1 at bit 6788: unknown item code \"zzz \""},
      {"a count too low", "resurrected/Amazon-97.d2s", [](Bytes& b) { PutU16At(b, 837, 7); },
       "the corpse list at byte 917 does not start with \"JM\""},
      {"a count too low, with \"JM\" items", "1.07-1.14d/d2v110f.d2s",
       [](Bytes& b) { PutU16At(b, 837, 7); },
       "a corpse's item list at byte 962 does not start with \"JM\""},
      {"a count too high", "resurrected/Amazon-97.d2s", [](Bytes& b) { PutU16At(b, 837, 9); },
       "item 9"},
      {"bytes after the iron golem", "1.07-1.14d/golem.d2s",
       [](Bytes& b) { b.insert(b.end(), {1, 2, 3}); },
       "3 bytes after the iron golem, from byte 981"},
      {"a byte after a classic character's corpse list", "1.07-1.14d/classic.d2s",
       [](Bytes& b) { b.push_back(0); }, "1 byte after the corpse list, from byte 953"},
      {"bytes after an empty golem section", "resurrected/Amazon-97.d2s",
       [](Bytes& b) { b.insert(b.end(), {0x4A, 0x4D}); },
       "2 bytes after the iron golem, from byte 946"},
      {"no attributes section", "resurrected/Amazon-97.d2s", [](Bytes& b) { b[765] = 'x'; },
       "the attributes section at byte 765 does not start with \"gf\""},
      {"an attribute the section does not hold", "resurrected/Amazon-97.d2s",
       [](Bytes& b) { SetBits(b, 767 * 8, 9, 20); },
       "the attributes section at bit 6136: attribute id 20, which the section does not hold"},
      {"a byte after the mask of 87 that is not 0", "1.07-1.14d/d2v107.d2s",
       [](Bytes& b) { b[564] = 1; },
       "the attributes section at bit 4512: the byte after the mask is 1, which is not understood"},
      {"no skills section where the attributes end", "resurrected/Amazon-97.d2s",
       [](Bytes& b) { b[803] = 'x'; }, "the skills section at byte 803 does not start with \"if\""},
      {"no list after the skills", "1.07-1.14d/d2v109b.d2s", [](Bytes& b) { b[845] = 'x'; },
       "the character's item list at byte 845 does not start with \"JM\""},
      {"an item without \"JM\"", "1.07-1.14d/d2v110f.d2s", [](Bytes& b) { b[853] = 0; },
       "item 2 at bit 6824: does not start with \"JM\""},
      // The scroll at 895 (the facts' worked example): page at item bit 73, location at 58.
      {"a stored item on no container's page", "1.07-1.14d/d2v110f.d2s",
       [](Bytes& b) { SetBits(b, 895 * 8 + 73, 3, 2); },
       "item 5 at bit 7160: is stored on page 2, which no container has"},
      {"a socketed item outside a socket", "1.07-1.14d/d2v110f.d2s",
       [](Bytes& b) { SetBits(b, 895 * 8 + 58, 3, 6); },
       "item 5 at bit 7160: has the location of a socketed item but is in no socket"},
      {"an unknown location", "1.07-1.14d/d2v110f.d2s",
       [](Bytes& b) { SetBits(b, 895 * 8 + 58, 3, 7); },
       "item 5 at bit 7160: has location 7, which is not understood"},
      {"bits after the last field", "1.07-1.14d/d2v110f.d2s",
       [](Bytes& b) { SetBits(b, 895 * 8 + 111, 1, 1); },
       "item 5 at bit 7269: the bits after its last field are not 0"},
      // The Hand Axe at 923: quality at item bit 150.
      {"an unknown quality", "1.07-1.14d/d2v110f.d2s",
       [](Bytes& b) { SetBits(b, 923 * 8 + 150, 4, 9); },
       "item 7 at bit 7534: quality 9, which is not understood"},
      {"no mercenary section", "1.07-1.14d/d2v110f.d2s", [](Bytes& b) { b[975] = 'x'; },
       "the mercenary section at byte 975 does not start with \"jf\""},
      {"a golem byte that is neither 0 nor 1", "1.07-1.14d/golem.d2s",
       [](Bytes& b) { b[957] = 2; },
       "the iron golem section at bit 7656: the golem's byte is 2, not 0 or 1"},
      // The rune at 1393 in a socket of the runeword at 1345.
      {"a socketed item not in a socket", "resurrected/Agelatus-98.d2s",
       [](Bytes& b) { SetBits(b, 1393 * 8 + 35, 3, 0); },
       "'s socketed item 1 at bit 11144: is in a socket but has location 0"},
      {"a socketed item with socketed items", "resurrected/Agelatus-98.d2s",
       [](Bytes& b) { SetBits(b, 1393 * 8 + 76, 1, 1); },
       "'s socketed item 1 at bit 11144: is socketed and has socketed items of its own"},
      {"an unknown version", "resurrected/Amazon-97.d2s", [](Bytes& b) { b[4] = 105; },
       "a save of file version 105, which Brimfill does not know"},
      {"a version-71 save", "resurrected/Amazon-97.d2s", [](Bytes& b) { b[4] = 71; },
       "a save of game version 1.00–1.06 (file version 71), which is not of 1.07–1.14d or "
       "Resurrected"},
      {"no signature", "resurrected/Amazon-97.d2s", [](Bytes& b) { b[0] = 0; },
       "not a save file (no save signature)"},
      {"too short for a version", "resurrected/Amazon-97.d2s", [](Bytes& b) { b.resize(6); },
       "not a save file (no save signature)"},
      {"larger than any save", "resurrected/Amazon-97.d2s",
       [](Bytes& b) { b.resize(kMaxSaveSize + 1); },
       "too large to be a save (16777217 bytes; none is over 16 MiB)"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = RealSave(c.file);
    c.change(bytes);
    // Only the 6-byte cut is left as it is; every other changed file is resealed.
    if (bytes.size() > 16) Reseal(bytes);  // refused for the change alone
    const TLaterSave save = ParseLaterSave(bytes);
    EXPECT_FALSE(save.Read());
    EXPECT_NE(save.Refusal.find(c.refusal), std::string::npos) << save.Refusal;
    // Each refused save is also not writable, with a reason given.
    EXPECT_NE(WhyNotWritable(save), "");
  }
}

// A save of exactly 16 MiB is walked, not refused for its size (this one is refused for the
// bytes after its last section).
TEST(LaterWalkTest, ASaveOfTheLargestSizeIsWalked) {
  Bytes bytes = RealSave("resurrected/Amazon-97.d2s");
  bytes.resize(kMaxSaveSize);
  Reseal(bytes);
  const TLaterSave save = ParseLaterSave(bytes);
  // FileSize records the length even when the walk refuses the save.
  EXPECT_EQ(save.FileSize, kMaxSaveSize);
  // kMaxSaveSize bytes is at the limit, not over it, so whatever the refusal is, it must not be
  // the one about size.
  EXPECT_EQ(save.Refusal.find("too large"), std::string::npos) << save.Refusal;
}

TEST(LaterWalkTest, DamagedRealSavesAreRefused) {
  const TLaterSave corpse = ParseLaterSave(RealSave("1.07-1.14d/badcorpseheader.d2s"));
  EXPECT_EQ(corpse.Refusal, "the corpse list at byte 896 does not start with \"JM\"");
  // The golem item at 958 is damaged and the file cut: its code (item bit 76) is not one.
  const TLaterSave cut = ParseLaterSave(RealSave("1.07-1.14d/err-eof.d2s"));
  // The code's bytes that do not print appear as \x escapes in the refusal.
  EXPECT_EQ(cut.Refusal, "the iron golem's item at bit 7740: unknown item code \"\\x06\\x00w \"");
  // StoredSize comes from the header even when the file is shorter: 981 bytes are stored while 978
  // are present.
  EXPECT_EQ(cut.StoredSize, 981u);
  EXPECT_EQ(cut.FileSize, 978u);
}

TEST(LaterWalkTest, AWrongSizeOrChecksumIsReadButNotWritable) {
  Bytes bytes = RealSave("1.07-1.14d/d2v110f.d2s");
  bytes[30] = 1;  // in the name's padding
  TLaterSave save = ParseLaterSave(bytes);
  ASSERT_TRUE(save.Read());
  EXPECT_EQ(IntegrityProblem(save),
            "the save's checksum does not match its bytes: it may be damaged or still being "
            "written");
  // When the walk succeeds, WhyNotWritable gives the integrity problem itself.
  EXPECT_EQ(WhyNotWritable(save), IntegrityProblem(save));

  // The stored size becomes 981 against 980 real bytes. The checksum is still wrong as well, and
  // the size is the problem reported.
  PutU32At(bytes, 8, 981);
  save = ParseLaterSave(bytes);
  EXPECT_EQ(IntegrityProblem(save),
            "the save's stored size (981 bytes) is not its length (980 bytes): it may be "
            "damaged or still being written");
  // 87 and 89 store neither.
  Bytes old = RealSave("1.07-1.14d/d2v107.d2s");
  old[30] ^= 1;
  // Since those versions hold nothing to check, a changed padding bit gives no integrity problem.
  EXPECT_EQ(IntegrityProblem(ParseLaterSave(old)), "");
}

TEST(LaterWalkTest, The87ListsEndAtTheCorpseListAndKeepWhatFollows) {
  for (const char* file : {"1.07-1.14d/d2v107.d2s", "1.07-1.14d/d2v108.d2s"}) {
    SCOPED_TRACE(file);
    Bytes bytes = RealSave(file);
    ASSERT_EQ(bytes.size(), 837u);  // 57 bytes after the corpse list that ends at 780
    // Four more bytes are appended. The walk still ends at 780 and FileSize counts all 841 bytes,
    // so whatever follows an 87 or 89 corpse list is kept unread instead of refused.
    bytes.insert(bytes.end(), {0x6A, 0x66, 0x4A, 0x4D});
    const TLaterSave save = ParseLaterSave(bytes);
    ASSERT_TRUE(save.Read()) << save.Refusal;
    EXPECT_EQ(save.WalkEnd, 780u);
    EXPECT_EQ(save.FileSize, 841u);
  }
}

TEST(LaterWalkTest, SocketedItemsFollowTheirParent) {
  const TLaterSave save = ParseLaterSave(RealSave("resurrected/Agelatus-98.d2s"));
  ASSERT_TRUE(save.Read());
  const TLaterItem* runeword = ItemAtOffset(save, 1345);
  ASSERT_NE(runeword, nullptr);
  EXPECT_EQ(runeword->Children, 2);
  // TotalSize of 68 spans the Mage Plate and both runes, so End() is 1345 + 68 = 1413. The runes
  // follow their parent directly in Items, which is what makes runeword + 1 and + 2 point at them.
  EXPECT_EQ(runeword->TotalSize, 68u);
  EXPECT_EQ(runeword->End(), 1413u);
  EXPECT_EQ(PlaceOf(*runeword), TItemPlace::Stash);
  const TLaterItem* first = runeword + 1;
  const TLaterItem* second = runeword + 2;
  EXPECT_TRUE(first->InSocket && second->InSocket);
  EXPECT_EQ(first->Code(), "r04");
  EXPECT_EQ(second->Code(), "r17");
  EXPECT_EQ(first->Number, 1);
  EXPECT_EQ(second->Number, 2);
  EXPECT_EQ(second->Column, 1);  // its socket
  EXPECT_EQ(second->Offset, 1403u);
  EXPECT_EQ(PlaceOf(*second), TItemPlace::Socketed);
  // The first rune is read as a simple item.
  EXPECT_TRUE(first->Simple);
  // Only the parent is a stash item.
  const std::vector<const TLaterItem*> stash = ItemsIn(save, save.Containers[1]);
  EXPECT_NE(std::find(stash.begin(), stash.end(), runeword), stash.end());
  EXPECT_EQ(std::find(stash.begin(), stash.end(), first), stash.end());
}

// Eras by their widths: 1 for 87–92, 2 for 96, 3 for 97, 4 for 98, 5 for 99.
// A normal Cap (2×2 armour, defense 5, durability 12) in the backpack at column 2, row 1, with
// id 0x12345678 and level 1, field by field with the widths of the facts, so that a variant
// can add a name, realm data or properties.
struct CapShape {
  int era = 2;
  std::string name = {};    // a personal name; empty: none
  bool realm = false;       // realm data (of the long form: a Cap is no `realm_short` type)
  // Each Field is {width, value}. These fields go after the three defense and durability fields
  // and before the 9-bit end mark.
  std::vector<Field> properties = {};
};

Bytes CapImage(const CapShape& s) {
  // Eras 1 and 2 (87–96) start an item with the 16-bit header and store the version in 10 bits;
  // later eras have no header and use 3 bits.
  const bool jm = s.era <= 2;
  std::vector<Field> f;
  if (jm) f.push_back({16, 0x4D4A});
  // Bit 24 of the 32-bit flags is set exactly when a name is written further down.
  f.push_back({32, 0x00800010u | (s.name.empty() ? 0u : 1u << 24)});
  f.push_back(jm ? Field{10, s.era == 1 ? 100u : 101u} : Field{3, 5});
  f.insert(f.end(), {{3, 0}, {4, 0}, {4, 2}, {4, 1}, {3, 1}});
  if (jm) {
    for (const char c : std::string("cap ")) f.push_back({8, static_cast<std::uint8_t>(c)});
  } else {
    // Eras 1 and 2 store the code as four 8-bit characters; later eras store four Huffman codes,
    // with "01000" for c and "10" for the space as in the tables' test.
    f.insert(f.end(), {ReadOrder("01000"), ReadOrder("11110"), ReadOrder("11001"), ReadOrder("10")});
  }
  f.insert(f.end(), {{3, 0}, {32, 0x12345678}, {7, 1}, {4, 2}, {1, 0}, {1, 0}});
  if (!s.name.empty()) {
    // A name character takes 7 bits up to era 3 and 8 bits after, and a zero character of the same
    // width ends the name.
    for (const char c : s.name) f.push_back({s.era <= 3 ? 7 : 8, static_cast<std::uint8_t>(c)});
    f.push_back({s.era <= 3 ? 7 : 8, 0});
  }
  f.push_back({1, s.realm ? 1u : 0u});
  if (s.realm) {
    // Realm data is three 32-bit words in eras 1 and 2 and four in later eras, which is where the
    // 96 and 128 bits of the cases come from.
    for (int k = 0; k < (jm ? 3 : 4); ++k) f.push_back({32, 0x9E3779B9u * static_cast<unsigned>(k + 1)});
  }
  // The first of these fields is one bit narrower in era 1, as is the last.
  f.insert(f.end(), {{s.era == 1 ? 10 : 11, 15}, {8, 12}, {s.era == 1 ? 8 : 9, 12}});
  f.insert(f.end(), s.properties.begin(), s.properties.end());
  // A 9-bit id of 0x1FF ends the properties.
  f.push_back({9, 0x1FF});
  return BitImage(f);
}

// A real save of each era, the place of its list's count and the end of its list.
struct SpliceTarget {
  const char* file;
  std::size_t count_at, insert_at;
  bool sealed;
};
// count_at is the list's first byte + 2 and insert_at is the save's InsertAt, both from RealSaves;
// era 4's list is at 848, so its count is at 850.
SpliceTarget TargetOf(int era) {
  switch (era) {
    case 1: return {"1.07-1.14d/d2v109b.d2s", 847, 980, true};
    case 2: return {"1.07-1.14d/d2v110f.d2s", 837, 971, true};
    case 3: return {"resurrected/Amazon-97.d2s", 837, 937, true};
    case 4: return {"resurrected/Agelatus-98.d2s", 850, 2475, true};
    default: return {"resurrected/Wilhelm-99.d2s", 837, 1074, true};
  }
}

TEST(LaterWalkTest, TheCapFixtureIsTheFactsNewCap) {
  // With default shapes, CapImage must give exactly the facts' bytes. Eras 3 to 5 share one image,
  // since a plain Cap stores nothing that differs among them.
  EXPECT_EQ(CapImage({.era = 1}), FromHex("4a4d1000800064002432160607023c2b1a8980e0010686ff"));
  EXPECT_EQ(CapImage({.era = 2}), FromHex("4a4d1000800065002432160607023c2b1a8980e0010c0cfe03"));
  for (int era : {3, 4, 5}) {
    EXPECT_EQ(CapImage({.era = era}), FromHex("10008000054844bc19f0ac68240282073030f80f"));
  }
}

// Each item read with the widths of its own era walks to the end of the save; with those of
// another era it does not.
TEST(LaterWalkTest, ItemsWithNamesRealmDataAndPropertiesWalkExactly) {
  struct Case {
    const char* what;
    CapShape shape;
    int into;  // the era of the save it goes into
    bool reads;
  };
  // Fifteen characters is the longest name that reads; the sixteen-character case must fail.
  const std::string fifteen(15, 'a');
  const Case cases[] = {
      {"a personal name in 96", {.era = 2, .name = "Ann"}, 2, true},
      {"a personal name in 97, 7 bits a character", {.era = 3, .name = "Zoe"}, 3, true},
      {"a personal name in 98, 8 bits a character", {.era = 4, .name = "Zo\xC3\xAB"}, 4, true},
      {"a personal name in 99, 8 bits a character", {.era = 5, .name = "Zo\xC3\xAB"}, 5, true},
      {"a 15-character name", {.era = 3, .name = fifteen}, 3, true},
      {"a 16-character name", {.era = 3, .name = fifteen + "b"}, 3, false},
      {"a name of 98 in 97", {.era = 4, .name = "Zoe"}, 3, false},
      {"a name of 97 in 98", {.era = 3, .name = "Zoe"}, 4, false},
      {"realm data in 96, 96 bits", {.era = 2, .realm = true}, 2, true},
      {"realm data in 97, 128 bits", {.era = 3, .realm = true}, 3, true},
      {"realm data in 98, 128 bits", {.era = 4, .realm = true}, 4, true},
      {"realm data in 99, 128 bits", {.era = 5, .realm = true}, 5, true},
      {"realm data of 96 in 97", {.era = 2, .realm = true}, 3, false},
      {"a fire resistance in 99, 9 bits", {.era = 5, .properties = {{9, 39}, {9, 175}}}, 5, true},
      {"a fire resistance in 98, 8 bits", {.era = 4, .properties = {{9, 39}, {8, 100}}}, 4, true},
      {"a resistance of 99 in 98", {.era = 5, .properties = {{9, 39}, {9, 175}}}, 4, false},
      {"a resistance of 98 in 99", {.era = 4, .properties = {{9, 39}, {8, 100}}}, 5, false},
      {"cold damage and its two partners in 96",
       {.era = 2, .properties = {{9, 54}, {8, 3}, {9, 7}, {8, 50}}}, 2, true},
      {"cold damage and its two partners in 92, old widths",
       {.era = 1, .properties = {{9, 54}, {6, 3}, {8, 7}, {8, 50}}}, 1, true},
      {"cold damage of 96 in 92", {.era = 2, .properties = {{9, 54}, {8, 3}, {9, 7}, {8, 50}}},
       1, false},
      {"maximum damage and its partner in 99",
       {.era = 5, .properties = {{9, 17}, {9, 20}, {9, 10}}}, 5, true},
      {"strength in 92, 7 bits", {.era = 1, .properties = {{9, 0}, {7, 5}}}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SpliceTarget target = TargetOf(c.into);
    const Bytes original = RealSave(target.file);
    const Bytes image = CapImage(c.shape);
    // WithItemsAt puts the image at insert_at and changes the count at count_at; sealed asks for a
    // resealed file.
    const Bytes bytes =
        WithItemsAt(original, target.count_at, target.insert_at, {image}, target.sealed);
    const TLaterSave save = ParseLaterSave(bytes);
    // A wrong width shifts every later field, so the walk fails somewhere. Only the failure is
    // checked, not where it happens.
    if (!c.reads) {
      EXPECT_FALSE(save.Read());
      continue;
    }
    ASSERT_TRUE(save.Read()) << save.Refusal;
    const TLaterItem* cap = ItemAtOffset(save, target.insert_at);
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->Code(), "cap");
    EXPECT_EQ(cap->Size, image.size());
    EXPECT_EQ(PlaceOf(*cap), TItemPlace::Backpack);
    // The character's InsertAt moves past the new item, and the walk then reaches the file's last
    // byte.
    EXPECT_EQ(save.InsertAt, target.insert_at + image.size());
    EXPECT_EQ(save.WalkEnd, bytes.size());
  }
}

// In Amazon-97, the empty corpse list at 937 becomes one corpse holding one potion.
TEST(LaterWalkTest, CorpseItemsAreListedWithTheirCorpse) {
  Bytes bytes = RealSave("resurrected/Amazon-97.d2s");
  const Bytes potion = FromHex("1000a000054804cf4f00");  // the facts' new hp1 of 97
  // A corpse entry is built: the list's header bytes with count 1, 12 bytes of corpse data, then
  // the corpse's own list header with count 1.
  Bytes corpse = {0x4A, 0x4D, 1, 0};
  corpse.insert(corpse.end(), 12, 7);
  corpse.insert(corpse.end(), {0x4A, 0x4D, 1, 0});
  corpse.insert(corpse.end(), potion.begin(), potion.end());
  // The 4 bytes of the empty corpse list at 937 are replaced by the corpse entry.
  bytes.erase(bytes.begin() + 937, bytes.begin() + 941);
  bytes.insert(bytes.begin() + 937, corpse.begin(), corpse.end());
  Reseal(bytes);
  const TLaterSave save = ParseLaterSave(bytes);
  ASSERT_TRUE(save.Read()) << save.Refusal;
  // InsertAt stays 937, the end of the character's list, since corpse items do not belong to it.
  EXPECT_EQ(save.InsertAt, 937u);
  ASSERT_EQ(save.Items.size(), 9u);
  const TLaterItem& item = save.Items.back();
  EXPECT_EQ(item.Section, TSaveSection::Corpse);
  EXPECT_EQ(item.Corpse, 1);
  EXPECT_EQ(item.Number, 1);
  // That is 937 + 4 + 12 + 4 = 957: past the corpse list header, the corpse's 12 bytes and the
  // corpse's item list header.
  EXPECT_EQ(item.Offset, 937u + 4 + 12 + 4);
  EXPECT_EQ(item.Code(), "hp1");
  EXPECT_EQ(CountByPlace(save)[static_cast<std::size_t>(TItemPlace::Corpse)], 1u);
  EXPECT_EQ(ItemsIn(save, save.Containers[0]).size(), 2u);  // not among the backpack's
  // Through the seam it is among the other lists' items, on a backpack page but the corpse's.
  const TParsedSave parsed = LaterFormatOf(bytes)->Parse(bytes, TParseOptions{});
  ASSERT_EQ(parsed.Others.size(), 1u);
  EXPECT_EQ(parsed.Others[0].Container, kNoContainer);
  EXPECT_EQ(parsed.Format->Describe(parsed, bytes, parsed.Others[0]).Outside, OutsidePlace::Corpse);

  // 937 + 16 = 953 is the corpse's own list header, so + 2 is its count.
  PutU16At(bytes, 937 + 16 + 2, 2);  // the corpse's list counts two items: "jf", "kf", 0 left
  Reseal(bytes);
  EXPECT_EQ(ParseLaterSave(bytes).Refusal, "the file ends inside corpse 1's item 2");
}

TEST(LaterWalkTest, ASaveOf16MiBIsReadWholeOrRefusedAtItsLastItem) {
  Bytes bytes = testing::LargestSaveOf99();
  ASSERT_EQ(bytes.size(), 16708938u);
  const TLaterSave save = ParseLaterSave(bytes);
  ASSERT_TRUE(save.Read()) << save.Refusal;
  // 65535 is the most a 16-bit count holds, and each item is 255 bytes.
  EXPECT_EQ(save.Items.size(), 65535u);
  EXPECT_EQ(save.Items.back().Size, 255u);
  EXPECT_EQ(save.WalkEnd, bytes.size());
  // The last Ring starts at 1074 + 65520 × 255; its fields end at its bit 2035.
  const std::size_t last = 1074 + 65520 * std::size_t{255};
  // A bit 4 past the fields' end at 2035 is set, so padding that should be zero holds a 1. The
  // refusal names bit 2035, where the fields end, not the changed bit.
  SetBits(bytes, last * 8 + 2039, 1, 1);
  Reseal(bytes);
  EXPECT_EQ(ParseLaterSave(bytes).Refusal,
            "item 65535 at bit " + std::to_string(last * 8 + 2035) +
                ": the bits after its last field are not 0");
}

// The fields no real save at hand holds, each in an item of 96 with the widths of the facts:
// a normal charm's 12 bits, a body part's monster id, realm data of 3 bits, class data.
TEST(LaterWalkTest, FieldsThatNoRealSaveHoldsWalkExactly) {
  // Builds an item of version 96 in the form with the 16-bit header: flags, version, placement
  // fields, the three code letters and a space, a 32-bit id and the next fields. Then come the
  // case's fields after quality and the 9-bit end mark.
  const auto item = [](const char* code, std::vector<Field> after_quality) {
    std::vector<Field> f = {{16, 0x4D4A}, {32, 0x00800010}, {10, 101}, {3, 0}, {4, 0},
                            {4, 0},       {4, 0},           {3, 1}};
    for (int i = 0; i < 3; ++i) f.push_back({8, static_cast<std::uint8_t>(code[i])});
    f.insert(f.end(), {{8, ' '}, {3, 0}, {32, 0x0BADCAFE}, {7, 12}, {4, 2}});
    f.insert(f.end(), after_quality.begin(), after_quality.end());
    f.push_back({9, 0x1FF});
    return BitImage(f);
  };
  const struct {
    const char* what;
    Bytes image;
  } cases[] = {
      {"a normal Small Charm", item("cm1", {{1, 0}, {1, 0}, {12, 0xABC}, {1, 0}})},
      {"a Heart's monster id", item("hrt", {{1, 0}, {1, 0}, {10, 0x155}, {1, 0}})},
      {"a Jewel's 3 bits of realm data", item("jew", {{1, 0}, {1, 0}, {1, 1}, {3, 5}})},
      {"a Stag Bow's class data", item("am1", {{1, 0}, {1, 1}, {11, 0x3F1}, {1, 0}, {8, 48}, {9, 48}})},
      {"a picture", item("jew", {{1, 1}, {3, 6}, {1, 0}, {1, 0}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = WithItemsAt(RealSave("1.07-1.14d/d2v110f.d2s"), 837, 971, {c.image});
    const TLaterSave save = ParseLaterSave(bytes);
    ASSERT_TRUE(save.Read()) << save.Refusal;
    // The image becomes d2v110f's ninth item, at the old list end 971, and its Size must match the
    // image's length.
    ASSERT_EQ(save.Items.size(), 9u);
    EXPECT_EQ(save.Items.back().Offset, 971u);
    EXPECT_EQ(save.Items.back().Size, c.image.size());
  }
}

// Ears whose name ends on a byte boundary (5 characters in 96, 6 in 97), so that the item
// after them shows whether the class, level and name were read with their own widths.
TEST(LaterWalkTest, EarsAreReadByTheirClassLevelAndName) {
  const auto ear = [](bool jm, const std::string& name) {
    std::vector<Field> f;
    if (jm) f.push_back({16, 0x4D4A});
    f.insert(f.end(), {{32, 0x00A10010}, jm ? Field{10, 101} : Field{3, 5}, {3, 0}, {4, 0},
                       {4, 4}, {4, 2}, {3, 1}, {3, 6}, {7, 42}});
    for (const char c : name) f.push_back({7, static_cast<std::uint8_t>(c)});
    f.push_back({7, 0});
    return BitImage(f);
  };
  const struct {
    const char* file;
    std::size_t count_at, insert_at;
    Bytes image;
    std::size_t size;  // no bit of padding: 76 + 10 + 6 × 7 bits, 53 + 10 + 7 × 7
  } cases[] = {
      {"1.07-1.14d/d2v110f.d2s", 837, 853, ear(true, "Elwin"), 16},
      {"resurrected/Amazon-97.d2s", 837, 849, ear(false, "Gaheri"), 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The image's length is checked first, so the byte-boundary premise holds before the walk is
    // judged.
    ASSERT_EQ(c.image.size(), c.size);
    // The ear goes at 853 and 849, in front of an item already in the list, so any width read
    // wrongly leaves that item misaligned and the walk fails.
    const TLaterSave save = ParseLaterSave(WithItemsAt(RealSave(c.file), c.count_at, c.insert_at, {c.image}));
    ASSERT_TRUE(save.Read()) << save.Refusal;
    const TLaterItem* item = ItemAtOffset(save, c.insert_at);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->Ear());
    EXPECT_EQ(item->Code(), "ear");
    // An ear takes one cell, with no type row behind it.
    EXPECT_EQ(item->Cells(), kOneByOne);
    EXPECT_EQ(item->Size, c.image.size());
    EXPECT_EQ(PlaceOf(*item), TItemPlace::Backpack);
    EXPECT_EQ(item->Column, 4);
    EXPECT_EQ(item->Row, 2);
  }
}

}  // namespace
}  // namespace brimfill
