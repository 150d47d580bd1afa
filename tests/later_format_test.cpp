/*
 * Checks the later formats through LaterFormatOf. Parse turns a save's bytes into a TParsedSave,
 * and the tests read its character, lists, containers and refusal from it. They also ask the
 * save's Format to Describe single items and to Layout the items again. Parsed is the one way in,
 * so the only option that varies, listing container items only, is passed the same way each time.
 * Every test loads a real save afresh, may patch it with PutU16At or a byte write, and finds items
 * by their first byte with ListedAt.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "save/later_format.h"
#include "testing/fixtures.h"
#include "testing/later_fixtures.h"

namespace brimfill {
namespace {

using testing::Bytes;
using testing::PutU16At;
using testing::RealSave;

// The later formats seen through the seam: what a fill, `show` and `restore` read of a parsed
// save. The figures are those of the walk's own tests, read by hand from the saves' bytes (the
// class byte at 34 or 40 as well), or the facts' worked examples.

TParsedSave Parsed(const Bytes& bytes, bool container_items_only = false) {
  // LaterFormatOf picks the format from the bytes themselves. ContainerItemsOnly false gives the
  // full listing that show and restore read; true gives the narrower listing a fill reads.
  return LaterFormatOf(bytes)->Parse(bytes, TParseOptions{.ContainerItemsOnly = container_items_only});
}

// This is a linear search on the item's first byte that returns the first match or nullptr.
// Callers that do not know an item's list try Items first and then Others.
const TListedItem* ListedAt(const TListedItems& items, std::uint32_t offset) {
  for (const TListedItem& item : items) {
    if (item.Offset == offset) return &item;
  }
  return nullptr;
}

TEST(LaterFormatTest, AParsedSaveGivesTheCharacterAndItsListsApart) {
  // items is the number of entries in the character's list and in_containers how many of those lie
  // in backpack, stash or cube. others counts the items kept apart, such as the golem's or the
  // mercenary's. For golem.d2s that is 7 listed and 2 in containers, so a fill skips 7 − 2 = 5.
  const struct {
    const char* file;
    std::uint32_t version;
    TCharacter character;
    std::size_t items, in_containers, others;
    int stash_rows, stash_columns;
  } cases[] = {
      {"1.07-1.14d/d2v107.d2s", 87, {"testtt", "Barbarian", 1, true}, 8, 2, 0, 8, 6},
      {"1.07-1.14d/classic.d2s", 96, {"classic", "Necromancer", 1, false}, 7, 2, 0, 4, 6},
      {"1.07-1.14d/golem.d2s", 96, {"golem", "Necromancer", 1, true}, 7, 2, 1, 8, 6},
      {"resurrected/Agelatus-98.d2s", 98, {"Agelatus", "Sorceress", 66, true}, 54, 29, 3, 10, 10},
      {"resurrected/Barbarian-99.d2s", 99, {"Barbarian", "Barbarian", 93, true}, 86, 59, 3, 10, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = RealSave(c.file);
    const TParsedSave save = Parsed(bytes);
    // The Reason is only streamed when the assertion fails, that is when a refusal is present, so
    // it is never read from an empty optional.
    ASSERT_FALSE(save.Refusal.has_value()) << save.Refusal->Reason;
    EXPECT_EQ(save.FileVersion, c.version);
    ASSERT_TRUE(save.Character.has_value());
    EXPECT_EQ(save.Character->Name, c.character.Name);
    EXPECT_EQ(save.Character->Class, c.character.Class);
    EXPECT_EQ(save.Character->Level, c.character.Level);
    EXPECT_EQ(save.Character->Expansion, c.character.Expansion);
    // These real saves are expected to have no integrity problem, which is what lets the rewrite
    // test further down lay them out without a refusal.
    EXPECT_EQ(save.IntegrityProblem, "");
    // Items holds only the top-level entries of the character's list. Agelatus-98 lists 54 here,
    // while its walk holds 82: those 54, its 25 socketed items and the mercenary's 3.
    EXPECT_EQ(save.Items.size(), c.items);
    EXPECT_EQ(save.ListCount, c.items);
    EXPECT_EQ(save.Others.size(), c.others);
    // The items of other lists come after the character's list, so each must start at or past
    // ListEnd and belong to no container.
    for (const TListedItem& other : save.Others) {
      EXPECT_EQ(save.ContainerOf(other), nullptr);
      EXPECT_GE(other.Offset, save.ListEnd);
    }
    // Containers is backpack, stash and cube in that order, so index 1 is the stash. It is 8×6 for
    // an expansion save of 1.07–1.14d, 4×6 for the classic one and 10×10 in Resurrected.
    ASSERT_EQ(save.Containers.size(), 3u);
    EXPECT_EQ(save.Containers[1].Rows, c.stash_rows);
    EXPECT_EQ(save.Containers[1].Columns, c.stash_columns);

    // A fill lists the container items only, and counts the character's others.
    const TParsedSave fill = Parsed(bytes, true);
    // With ContainerItemsOnly, items outside the containers are counted in Skipped instead of
    // being listed, and Others stays empty. For Agelatus-98 that is 54 − 29 = 25 skipped.
    EXPECT_EQ(fill.Items.size(), c.in_containers);
    EXPECT_EQ(fill.Skipped, c.items - c.in_containers);
    EXPECT_TRUE(fill.Others.empty());
    for (const TListedItem& item : fill.Items) EXPECT_NE(fill.ContainerOf(item), nullptr);
  }
}

// What `show` tells of an item: the form, the type's name and size from the table, the quality,
// where an item outside the containers is, and what its sockets hold.
TEST(LaterFormatTest, ItemsAreDescribedFromTheirWalk) {
  // offset is the item's first byte. A null name marks an ear, which has no type row, and a null
  // quality marks an item that stores none, such as the simple scroll and potion.
  const struct {
    const char* file;
    std::uint32_t offset;
    const char* form;
    const char* name;  // nullptr: an ear
    Footprint size;
    const char* quality;  // nullptr: none stored
    OutsidePlace outside;
  } cases[] = {
      // The facts' worked examples.
      {"1.07-1.14d/nomerc.d2s", 869, "extended", "Grand Charm", MakeFootprint(3, 1), "magic",
       OutsidePlace::Outside},
      {"1.07-1.14d/nomerc.d2s", 847, "extended", "Horadric Cube", MakeFootprint(2, 2),
       "superior", OutsidePlace::Outside},
      {"resurrected/Wilhelm-99.d2s", 897, "extended", "Grand Charm", MakeFootprint(3, 1),
       "unique", OutsidePlace::Outside},
      {"1.07-1.14d/d2v110f.d2s", 946, "extended", "Buckler", MakeFootprint(2, 2), "normal",
       OutsidePlace::Equipped},
      {"1.07-1.14d/d2v110f.d2s", 895, "simple", "Scroll of Town Portal", kOneByOne, nullptr,
       OutsidePlace::Outside},
      {"1.07-1.14d/d2v110f.d2s", 853, "simple", "Minor Healing Potion", kOneByOne, nullptr,
       OutsidePlace::Belt},
      {"1.07-1.14d/ear.d2s", 928, "ear", nullptr, kOneByOne, nullptr, OutsidePlace::Outside},
      {"1.07-1.14d/golem.d2s", 958, "extended", "Cryptic Sword", MakeFootprint(3, 2), "superior",
       OutsidePlace::Golem},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.offset));
    const Bytes bytes = RealSave(c.file);
    const TParsedSave save = Parsed(bytes);
    const TListedItem* item = ListedAt(save.Items, c.offset);
    // An item outside the character's list, such as the golem's sword at 958, is only found among
    // Others.
    if (item == nullptr) item = ListedAt(save.Others, c.offset);
    ASSERT_NE(item, nullptr);
    const TItemFacts facts = save.Format->Describe(save, bytes, *item);
    EXPECT_STREQ(facts.Form, c.form);
    ASSERT_EQ(facts.Type.has_value(), c.name != nullptr);
    if (c.name != nullptr) {
      EXPECT_EQ(facts.Type->Name, c.name);
      EXPECT_EQ(facts.Type->Size, c.size);
    }
    EXPECT_STREQ(facts.Quality, c.quality);
    EXPECT_EQ(facts.Outside, c.outside);
    // None of these items holds anything in its sockets; a socketed item has its own test below.
    EXPECT_TRUE(facts.Socketed.empty());
  }
}

TEST(LaterFormatTest, SocketedItemsAndTheMercenarysAreDescribedToo) {
  const Bytes bytes = RealSave("resurrected/Agelatus-98.d2s");
  const TParsedSave save = Parsed(bytes);
  const TListedItem* armour = ListedAt(save.Items, 1345);  // Mage Plate with two runes
  ASSERT_NE(armour, nullptr);
  const TItemFacts facts = save.Format->Describe(save, bytes, *armour);
  ASSERT_EQ(facts.Socketed.size(), 2u);
  EXPECT_EQ(facts.Type->Name, "Mage Plate");
  // Socketed entries keep their own offsets: the second rune starts at 1403, 10 bytes after the
  // first at 1393. A socket is no container, so both report kNoContainer.
  EXPECT_EQ(facts.Socketed[1].Offset, 1403u);
  EXPECT_EQ(facts.Socketed[0].Type, ItemType::Letters(*ParseLetterCode("r04")));
  EXPECT_EQ(facts.Socketed[0].Container, kNoContainer);
  // A socketed entry can be handed back to Describe like any listed item, and it yields its own
  // rune type.
  EXPECT_EQ(save.Format->Describe(save, bytes, facts.Socketed[0]).Type->Name, "Nef Rune");
  EXPECT_EQ(save.Format->Describe(save, bytes, facts.Socketed[1]).Type->Name, "Lum Rune");

  // Agelatus-98's three other items are its mercenary's, so each is described as being with the
  // Mercenary.
  ASSERT_EQ(save.Others.size(), 3u);
  for (const TListedItem& item : save.Others) {
    EXPECT_EQ(save.Format->Describe(save, bytes, item).Outside, OutsidePlace::Mercenary);
  }
  TListedItem nowhere = *armour;
  // One byte past a real item's start is where no item of the walk begins, and Describe throws
  // std::invalid_argument there instead of describing those bytes.
  nowhere.Offset += 1;
  EXPECT_THROW(save.Format->Describe(save, bytes, nowhere), std::invalid_argument);
}

TEST(LaterFormatTest, AWrongChecksumIsReadWholeButRefusedForAFill) {
  Bytes bytes = RealSave("1.07-1.14d/d2v110f.d2s");
  bytes[30] = 1;  // in the name's padding
  const TParsedSave save = Parsed(bytes);
  // One changed byte leaves the walk whole, with all 8 items and the character read.
  // IntegrityProblem and the Refusal's Reason both carry the same sentence, and Damaged is set.
  const std::string why =
      "the save's checksum does not match its bytes: it may be damaged or still being written";
  EXPECT_EQ(save.IntegrityProblem, why);
  ASSERT_TRUE(save.Refusal.has_value());
  EXPECT_EQ(save.Refusal->Reason, why);
  EXPECT_TRUE(save.Damaged);
  EXPECT_EQ(save.Items.size(), 8u);
  EXPECT_TRUE(save.Character.has_value());
  // Layout of that same save throws, adding "; nothing was changed" to the integrity reason.
  EXPECT_EQ(testing::ErrorOf([&] {
              save.Format->Layout(save, bytes, RangesOf(save.Items), save.Items.size(), {});
            }),
            why + "; nothing was changed");

  // A save that does not walk has no integrity problem to tell, no character and no items.
  PutU16At(bytes, 837, 7);
  // The count at 837 drops from 8 to 7, so the walk fails at the corpse list and nothing is read.
  // IntegrityProblem stays empty here even though the checksum is still wrong from the earlier
  // change.
  const TParsedSave cut = Parsed(bytes);
  EXPECT_TRUE(cut.Refusal.has_value());
  EXPECT_EQ(cut.IntegrityProblem, "");
  EXPECT_FALSE(cut.Character.has_value());
  EXPECT_TRUE(cut.Items.empty());
  EXPECT_TRUE(cut.Others.empty());
}

// Every real save laid out again with all its items kept and none added is the same bytes.
TEST(LaterFormatTest, ARewriteThatAddsNothingThroughTheSeamKeepsEveryByte) {
  // Each save is laid out with the byte ranges of all its items, the same count and nothing new.
  // The output must equal the input byte for byte, so a field read with a wrong width or a header
  // written differently shows up as a differing byte.
  for (const char* file :
       {"1.07-1.14d/d2v107.d2s", "1.07-1.14d/d2v108.d2s", "1.07-1.14d/d2v109b.d2s",
        "1.07-1.14d/d2v110f.d2s", "1.07-1.14d/golem.d2s", "1.07-1.14d/sets.d2s",
        "resurrected/Amazon-97.d2s", "resurrected/Agelatus-98.d2s",
        "resurrected/Wilhelm-99.d2s", "resurrected/Barbarian-99.d2s"}) {
    SCOPED_TRACE(file);
    const Bytes bytes = RealSave(file);
    const TParsedSave save = Parsed(bytes);
    // RangesOf(save.Items) gives the byte spans to keep, and the empty braces are the items to
    // add.
    const TNewFile out =
        save.Format->Layout(save, bytes, RangesOf(save.Items), save.Items.size(), {});
    EXPECT_EQ(out.Bytes(), bytes);
  }
}

}  // namespace
}  // namespace brimfill
