/*
 * Checks how a single new item is made: NewItemImage's exact bytes for several types in each
 * version, WhyNotMade's refusals and the matching FileError that NewItemImage throws, and
 * std::invalid_argument for a place outside its container or a level outside 1 to 99. It ends by
 * encoding every makeable type, putting it into real saves with WithItemsAt, and checking that the
 * parser reads back the same type, size, place and form. Each image depends on the item, the
 * TLaterVersion found by FindLaterVersion, and whether the game is an expansion.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/error.h"
#include "save/later_format.h"
#include "save/new_item.h"
#include "testing/later_fixtures.h"

namespace brimfill {
namespace {

using testing::Bytes;
using testing::FromHex;
using testing::RealSave;
using testing::WithItemsAt;

// The new item of the facts' images: id 0x12345678, level 1 (13 for the cube), backpack
// column 2, row 1.
TNewItem Example(const char* code) {
  // Every field is fixed except Level, which is 13 for "box" and 1 for every other code, so the
  // expected images below stay constant.
  return {.Type = FindItemType(code), .Page = kBackpackPage, .Row = 1, .Column = 2,
          .Id = 0x12345678, .Level = static_cast<std::uint8_t>(std::string(code) == "box" ? 13 : 1)};
}

// Lowercase, two digits per byte, high nibble first: the byte 0x4A becomes "4a".
std::string Hex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

TEST(NewItemTest, ImagesAreTheFactsImagesByteForByte) {
  struct Case {
    const char* code;
    const char* v109;  // 87, 89, 92
    const char* v110;  // 96
    const char* vr;    // 97, 98, 99
  };
  const Case cases[] = {
      {"r01", "4a4d1000a0006400242207130302", "4a4d1000a0006500242207130302", "1000a0000548e47c7f02"},
      {"gpw", "4a4d1000a0006400247206770702", "4a4d1000a0006500247206770702", "1000a0000548644d10"},
      {"hp1", "4a4d1000a0006400248206170302", "4a4d1000a0006500248206170302", "1000a000054804cf4f00"},
      {"cap", "4a4d1000800064002432160607023c2b1a8980e0010686ff",
       "4a4d1000800065002432160607023c2b1a8980e0010c0cfe03",
       "10008000054844bc19f0ac68240282073030f80f"},
      {"hax", "4a4d1000800064002482168607023c2b1a89808083e33f",
       "4a4d1000800065002482168607023c2b1a89808083c37f", "100080000548043f1ef0ac682402020e0eff01"},
      {"key", "4a4d10008000640024b2569607023c2b1a898080c17f",
       "4a4d10008000650024b2569607023c2b1a898080c17f", "100080000548441a5001cf8a46222060f01f"},
      {"tbk", "4a4d100080006400244227b606023c2b1a89800050f80f",
       "4a4d100080006500244227b606023c2b1a89800050f80f", "100080000548c4a814f0ac6824020240e13f"},
      {"tkf", "4a4d1000800064002442b76606023c2b1a8980808000de7f",
       "4a4d1000800065002442b76606023c2b1a8980808000bcff",
       "100080000548c44872c0b3a29108080808c0fb0f"},
      {"box", "4a4d1000800064002422f68607023c2b1a8986e03f", "4a4d1000800065002422f68607023c2b1a8986e03f",
       "10008000054844ff3ce059d1483404ff01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    for (const std::uint32_t version : {87u, 89u, 92u, 96u, 97u, 98u, 99u}) {
      SCOPED_TRACE(version);
      // Versions below 96 share the first image, 96 has its own, and 97 and up share the third.
      const char* expected = version < 96 ? c.v109 : version == 96 ? c.v110 : c.vr;
      EXPECT_EQ(Hex(NewItemImage(Example(c.code), *FindLaterVersion(version), true)), expected);
    }
  }
  // A classic character's items differ only in their item version.
  EXPECT_EQ(Hex(NewItemImage(Example("hp1"), *FindLaterVersion(96), false)),
            "4a4d1000a0000200248206170302");
  for (const std::uint32_t version : {97u, 98u, 99u}) {
    EXPECT_EQ(Hex(NewItemImage(Example("hp1"), *FindLaterVersion(version), false)),
              "1000a000004804cf4f00");
  }
}

// WhyNotMade returns an empty string when the type can be made. Otherwise its reason is exactly
// the text of the FileError that NewItemImage throws for the same type, version and expansion
// flag.
TEST(NewItemTest, TypesThatCannotBeMadeAreRefusedInWords) {
  struct Case {
    const char* code;
    std::uint32_t version;
    bool expansion;
    const char* why;  // empty: made
  };
  const Case cases[] = {
      {"hp1", 87, false, "the item version a classic 1.07–1.09 game writes is not known"},
      {"hp1", 89, false, "the item version a classic 1.07–1.09 game writes is not known"},
      {"cap", 92, false, "the item version a classic 1.07–1.09 game writes is not known"},
      {"cap", 92, true, ""},
      {"cap", 96, false, ""},
      {"amf", 96, false, "Matriarchal Javelin (amf) is not an item of a classic game"},
      {"amf", 99, false, "Matriarchal Javelin (amf) is not an item of a classic game"},
      {"amf", 99, true, ""},
      {"cm1", 99, true, "Small Charm (cm1) is a charm, which is not made new"},
      {"ear", 96, true, "ears are not made new"},
      {"gld", 96, true, "gold is not made as an item"},
      {"bks", 96, true, "Scroll of Inifuss (bks) is a quest item, which is not made new"},
      {"box", 96, true, ""},
      {"ibk", 98, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.version));
    const TTypeRow& type = *FindItemType(c.code);
    const TLaterVersion& version = *FindLaterVersion(c.version);
    EXPECT_EQ(WhyNotMade(type, version, c.expansion), c.why);
    TNewItem item = Example(c.code);
    item.Column = 0;
    if (std::string(c.why).empty()) {
      EXPECT_FALSE(NewItemImage(item, version, c.expansion).empty());
    } else {
      try {
        (void)NewItemImage(item, version, c.expansion);
        ADD_FAILURE() << "made";
      } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), c.why);
      }
    }
  }
  // No type with a body part's or a charm's data is offered at all.
  for (const TTypeRow& type : ItemTypes()) {
    if (type.Has(kBody) || type.Has(kCharm)) {
      EXPECT_NE(WhyNotMade(type, *FindLaterVersion(99), true), "") << type.Code();
    }
  }
}

// The sizes in the comments are the stash's columns × rows in each case. Row 9, column 9 fits only
// the 10 × 10 stash, and row 7, column 5 is inside 6 × 8.
TEST(NewItemTest, APlaceOutsideItsContainerIsTheCallersFault) {
  const TLaterVersion& r = *FindLaterVersion(97);
  const TLaterVersion& old = *FindLaterVersion(96);
  TNewItem rune = Example("gpw");  // 1 × 1, of a classic game too
  rune.Page = kStashPage;
  rune.Row = 9;
  rune.Column = 9;
  EXPECT_FALSE(NewItemImage(rune, r, true).empty());               // 10 × 10
  EXPECT_THROW((void)NewItemImage(rune, r, false), std::invalid_argument);  // 6 × 4
  EXPECT_THROW((void)NewItemImage(rune, old, true), std::invalid_argument); // 6 × 8
  rune.Row = 7;
  rune.Column = 5;
  EXPECT_FALSE(NewItemImage(rune, old, true).empty());
  // A 2 × 2 item at column 1 of the cube's three columns covers columns 1 and 2. At column 2 it
  // would need a fourth column, so it is refused.
  TNewItem cap = Example("cap");  // 2 × 2 in the cube's 3 columns
  cap.Page = kCubePage;
  cap.Column = 1;
  cap.Row = 2;
  EXPECT_FALSE(NewItemImage(cap, old, true).empty());
  cap.Column = 2;
  EXPECT_THROW((void)NewItemImage(cap, old, true), std::invalid_argument);
  cap.Column = 0;
  // Page 2 is not accepted as a place, and Level must lie in 1 to 99: 0 and 100 throw, 99 is made.
  cap.Page = 2;
  EXPECT_THROW((void)NewItemImage(cap, old, true), std::invalid_argument);
  cap.Page = kBackpackPage;
  cap.Level = 0;
  EXPECT_THROW((void)NewItemImage(cap, old, true), std::invalid_argument);
  cap.Level = 100;
  EXPECT_THROW((void)NewItemImage(cap, old, true), std::invalid_argument);
  cap.Level = 99;
  EXPECT_FALSE(NewItemImage(cap, old, true).empty());
  TNewItem levelled = rune;
  levelled.Level = 50;
  // A simple item's image ignores Level, so Level 0 is not refused as it was for the Cap, and
  // gives the same bytes as 50.
  rune.Level = 0;  // a simple item stores no level
  EXPECT_EQ(NewItemImage(rune, old, true), NewItemImage(levelled, old, true));
}

// Every type that can be made, in every version, reads back through the walk as made: its
// code, place and form, in a real save of the version.
TEST(NewItemTest, EveryNewItemReadsBackAsMade) {
  // Per save: where its two-byte count lies, where a new item goes, and whether WithItemsAt must
  // rewrite the size and checksum.
  struct Target {
    const char* file;
    std::size_t count_at, insert_at;
    bool sealed;
  };
  const Target targets[] = {
      {"1.07-1.14d/d2v107.d2s", 643, 776, false}, {"1.07-1.14d/d2v108.d2s", 643, 776, false},
      {"1.07-1.14d/d2v109b.d2s", 847, 980, true}, {"1.07-1.14d/d2v110f.d2s", 837, 971, true},
      {"1.07-1.14d/classic.d2s", 837, 949, true}, {"resurrected/Amazon-97.d2s", 837, 937, true},
      {"resurrected/Agelatus-98.d2s", 850, 2475, true},
      {"resurrected/Barbarian-99.d2s", 850, 2907, true},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.file);
    const Bytes original = RealSave(t.file);
    const TLaterSave save = ParseLaterSave(original);
    ASSERT_TRUE(save.Read());
    const TLaterFormat* format = LaterFormatOf(original);
    ASSERT_NE(format, nullptr);
    int made = 0;
    for (const TTypeRow& type : ItemTypes()) {
      if (!WhyNotMade(type, *save.Version, save.Expansion()).empty()) continue;
      SCOPED_TRACE(type.Code());
      // Every type is put at the cube's first cell with a non-default id and level 42, so a wrong
      // read of any field shows.
      const TNewItem item{.Type = &type, .Page = kCubePage, .Row = 0, .Column = 0,
                          .Id = 0xCAFEF00D, .Level = 42};
      const Bytes image = format->Encode(save, item);
      const TLaterSave back =
          ParseLaterSave(WithItemsAt(original, t.count_at, t.insert_at, {image}, t.sealed));
      ASSERT_TRUE(back.Read()) << back.Refusal;
      // The parser's end of the list moves by the image size, so the image parsed as exactly one
      // item of that length.
      ASSERT_EQ(back.InsertAt, t.insert_at + image.size());
      const TLaterItem* read = nullptr;
      for (const TLaterItem& i : back.Items) {
        if (i.Offset == t.insert_at) read = &i;
      }
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(read->Type, &type);
      EXPECT_EQ(read->Size, image.size());
      // Compact types come back simple with quality 0, every other type with quality 2.
      EXPECT_EQ(read->Simple, type.Compact);
      EXPECT_EQ(read->Quality, type.Compact ? 0 : 2);
      EXPECT_EQ(PlaceOf(*read), TItemPlace::Cube);
      EXPECT_EQ(read->Column, 0);
      EXPECT_EQ(read->Children, 0);
      ++made;
    }
    // A floor on the number made catches a refusal that wrongly spreads across many types;
    // expansion games must make more than 550, classic ones more than 300.
    EXPECT_GT(made, save.Expansion() ? 550 : 300);
  }
}

}  // namespace
}  // namespace brimfill
