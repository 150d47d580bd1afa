/*
 * Checks how a new save file is laid out from a parsed later-format save, a list of indices into
 * its Items to drop and a list of encoded item images to add. Each test parses a real save with
 * ParseLaterSave, asks the format found by LaterFormatOf for the layout, and compares the result
 * byte by byte with the input or parses it again. The checks cover an unchanged rewrite, additions
 * placed at InsertAt with the two-byte count at CountAt raised, and the size and checksum at
 * offsets 8 and 12 refreshed when the version has them. They also cover dropped items taking their
 * socketed children along, std::invalid_argument for bad indices or bytes that do not match the
 * save, and FileError for unwritable saves and for the 65535-item and kMaxSaveSize limits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/store.h"
#include "platform/error.h"
#include "save/later_format.h"
#include "testing/later_fixtures.h"

namespace brimfill {
namespace {

using testing::Bytes;
using testing::ChecksumOf;
using testing::LargestSaveOf99;
using testing::RealSave;
using testing::U16At;
using testing::U32At;

// Saves that every looping test runs over; each must parse and read, or the loop's ASSERT stops
// that test.
const char* const kReadableSaves[] = {
    "1.07-1.14d/classic.d2s",      "1.07-1.14d/d2v107.d2s",      "1.07-1.14d/d2v108.d2s",
    "1.07-1.14d/d2v109b.d2s",      "1.07-1.14d/d2v109d.d2s",     "1.07-1.14d/d2v110f.d2s",
    "1.07-1.14d/d2v111b.d2s",      "1.07-1.14d/d2v112a.d2s",     "1.07-1.14d/d2v113c.d2s",
    "1.07-1.14d/ear.d2s",          "1.07-1.14d/golem.d2s",       "1.07-1.14d/nomerc.d2s",
    "1.07-1.14d/sets.d2s",         "resurrected/Agelatus-98.d2s", "resurrected/Amazon-97.d2s",
    "resurrected/Barbarian-99.d2s", "resurrected/Wilhelm-99.d2s",
};

// Dereferences LaterFormatOf's result, so it requires bytes of a known later format.
TLaterNewFile LayOut(const TLaterSave& save, const Bytes& bytes,
                     const std::vector<std::size_t>& dropped, const std::vector<Bytes>& added) {
  return LaterFormatOf(bytes)->Layout(save, bytes, dropped, added);
}

// With nothing dropped and nothing added, every save comes back the same size and the same bytes,
// so the layout rewrites nothing it does not have to.
TEST(NewFileTest, ARewriteThatAddsNothingGivesBackTheSameBytes) {
  for (const char* file : kReadableSaves) {
    SCOPED_TRACE(file);
    const Bytes bytes = RealSave(file);
    const TLaterSave save = ParseLaterSave(bytes);
    ASSERT_TRUE(save.Read()) << save.Refusal;
    const TLaterNewFile same = LayOut(save, bytes, {}, {});
    EXPECT_EQ(same.Size(), bytes.size());
    EXPECT_EQ(same.Bytes(), bytes);
  }
}

// The first cell, row by row, where a `size` item fits among the container's items.
std::pair<int, int> FirstFreeCell(const TLaterSave& save, const TLaterContainer& container,
                                  Footprint size) {
  // Every item's cells are marked on a grid of the container's size, then cells are tried row by
  // row with columns inner, so the first fit in reading order wins; {-1, -1} tells the caller to
  // try the next container.
  TStore grid(container.Rows, container.Columns, container.Page);
  for (const TLaterItem* item : ItemsIn(save, container)) grid.Mark(item->Row, item->Column, item->Cells());
  for (int row = 0; row < container.Rows; ++row) {
    for (int column = 0; column < container.Columns; ++column) {
      if (grid.Fits(row, column, size)) return {row, column};
    }
  }
  return {-1, -1};
}

TEST(NewFileTest, NewItemsGoAtTheEndOfTheCharactersListAndNothingElseChanges) {
  for (const char* file : kReadableSaves) {
    SCOPED_TRACE(file);
    const Bytes bytes = RealSave(file);
    const TLaterSave save = ParseLaterSave(bytes);
    ASSERT_TRUE(save.Read());
    // Saves whose version or game cannot have a potion made are skipped; a non-empty WhyNotMade
    // text means refused.
    if (!WhyNotMade(*FindItemType("hp1"), *save.Version, save.Expansion()).empty()) continue;
    const TLaterFormat& format = *LaterFormatOf(bytes);
    // A potion and a Cap, each at the first free cell of the first container with room.
    std::vector<Bytes> added;
    std::vector<std::pair<const char*, std::uint8_t>> made;
    for (const char* code : {"hp1", "cap"}) {
      const TTypeRow* type = FindItemType(code);
      for (const TLaterContainer& container : save.Containers) {
        // Containers are tried in save order, and the inner loop breaks after the first one with
        // room, so each code is added once.
        const auto [row, column] = FirstFreeCell(save, container, type->Size());
        if (row < 0) continue;
        added.push_back(format.Encode(save, {.Type = type, .Page = container.Page,
                                             .Row = static_cast<std::uint8_t>(row),
                                             .Column = static_cast<std::uint8_t>(column),
                                             .Id = 7, .Level = 20}));
        made.emplace_back(code, container.Page);
        break;
      }
    }
    // Both items must have found a place, or the size and offset arithmetic below would not match.
    ASSERT_EQ(added.size(), 2u);
    const Bytes out = format.Layout(save, bytes, {}, added).Bytes();
    // The file grows by exactly the two images' sizes, since nothing is dropped.
    const std::size_t size = added[0].size() + added[1].size();
    ASSERT_EQ(out.size(), bytes.size() + size);

    // Every kept byte is as it was: before the count (but for the size and checksum), the
    // list's items, and everything after the list.
    const std::size_t sealed_from = save.Version->SizeAndChecksum ? 8 : save.CountAt;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(sealed_from), out.begin()));
    EXPECT_TRUE(std::equal(bytes.begin() + 16, bytes.begin() + static_cast<std::ptrdiff_t>(save.CountAt),
                           out.begin() + 16));
    // The items already in the list keep their offsets: the two count bytes start at CountAt and
    // the old items run from CountAt + 2 to InsertAt.
    EXPECT_TRUE(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(save.CountAt + 2),
                           bytes.begin() + static_cast<std::ptrdiff_t>(save.InsertAt),
                           out.begin() + static_cast<std::ptrdiff_t>(save.CountAt + 2)));
    // Everything from InsertAt to the end moves later by the added size, unchanged.
    EXPECT_TRUE(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(save.InsertAt), bytes.end(),
                           out.begin() + static_cast<std::ptrdiff_t>(save.InsertAt + size)));
    EXPECT_EQ(U16At(out, save.CountAt), save.Count + 2u);
    if (save.Version->SizeAndChecksum) {
      // The word at 8 holds the new file length and the word at 12 the checksum of the new bytes.
      EXPECT_EQ(U32At(out, 8), out.size());
      EXPECT_EQ(U32At(out, 12), ChecksumOf(out));
    }

    // Read back: the old items where they were, the new ones after them.
    const TLaterSave back = ParseLaterSave(out);
    ASSERT_TRUE(back.Read()) << back.Refusal;
    EXPECT_EQ(IntegrityProblem(back), "");
    EXPECT_EQ(back.Count, save.Count + 2);
    EXPECT_EQ(back.InsertAt, save.InsertAt + size);
    EXPECT_EQ(back.WalkEnd, save.WalkEnd + size);
    EXPECT_EQ(back.Items.size(), save.Items.size() + 2);
    // The new items follow one another in the order they were added, so each one's offset is the
    // previous offset plus its Size, starting at InsertAt.
    std::size_t at = save.InsertAt;
    for (const auto& [code, page] : made) {
      const auto found = std::find_if(back.Items.begin(), back.Items.end(),
                                      [&](const TLaterItem& i) { return i.Offset == at; });
      ASSERT_NE(found, back.Items.end());
      EXPECT_EQ(found->Code(), code);
      EXPECT_EQ(found->Page, page);
      EXPECT_EQ(found->Section, TSaveSection::Character);
      at += found->Size;
    }
  }
}

// Adding a Cap to this save must leave bytes 8 to 23 and the final 57 bytes untouched, and the
// name must still read back.
TEST(NewFileTest, The87NameAndTheBytesAfterTheCorpseListStay) {
  const Bytes bytes = RealSave("1.07-1.14d/d2v107.d2s");
  const TLaterSave save = ParseLaterSave(bytes);
  const Bytes cap = LaterFormatOf(bytes)->Encode(save, {.Type = FindItemType("cap")});
  const Bytes out = LayOut(save, bytes, {}, {cap}).Bytes();
  EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 24), Bytes(bytes.begin() + 8, bytes.begin() + 24));
  EXPECT_EQ(Bytes(out.end() - 57, out.end()), Bytes(bytes.end() - 57, bytes.end()));
  EXPECT_EQ(ParseLaterSave(out).Name, "testtt");
}

// The runeword and its two runes take 68 bytes and the charm at 852 takes 22 (874 − 852). So the
// file shrinks by 90 and grows by the rune. The top-level count loses two and gains one, while
// Items loses four entries, the runes included.
TEST(NewFileTest, DroppedItemsLeaveWithTheItemsInTheirSockets) {
  const Bytes bytes = RealSave("resurrected/Agelatus-98.d2s");
  const TLaterSave save = ParseLaterSave(bytes);
  // The runeword at 1345 with its two runes (68 bytes), and the first item (a charm at 852).
  std::vector<std::size_t> dropped;
  for (std::size_t i = 0; i < save.Items.size(); ++i) {
    if (save.Items[i].Offset == 1345 || save.Items[i].Offset == 852) dropped.push_back(i);
  }
  ASSERT_EQ(dropped.size(), 2u);
  const Bytes rune = LaterFormatOf(bytes)->Encode(save, {.Type = FindItemType("r01"), .Page = kCubePage,
                                                        .Row = 3, .Column = 2});
  const Bytes out = LayOut(save, bytes, dropped, {rune}).Bytes();
  EXPECT_EQ(out.size(), bytes.size() - 68 - 22 + rune.size());
  const TLaterSave back = ParseLaterSave(out);
  ASSERT_TRUE(back.Read()) << back.Refusal;
  EXPECT_EQ(back.Count, save.Count - 1);
  EXPECT_EQ(back.Items.size(), save.Items.size() - 4 + 1);
  EXPECT_EQ(CountByPlace(back)[static_cast<std::size_t>(TItemPlace::Socketed)], 23u);
  EXPECT_EQ(ItemsIn(back, back.Containers[2]).size(), 2u);
  // What lay between the two dropped items moved up by 22 bytes, unchanged.
  EXPECT_TRUE(std::equal(bytes.begin() + 874, bytes.begin() + 1345, out.begin() + 852));

  // Refused: an index given twice, the index right after the runeword (one of its runes), the last
  // entry of Items, an index past the end, and bytes one shorter than those the save was parsed
  // from.
  EXPECT_THROW((void)LayOut(save, bytes, {dropped[0], dropped[0]}, {}), std::invalid_argument);
  EXPECT_THROW((void)LayOut(save, bytes, {dropped[1] + 1}, {}), std::invalid_argument);  // a rune
  EXPECT_THROW((void)LayOut(save, bytes, {save.Items.size() - 1}, {}), std::invalid_argument);
  EXPECT_THROW((void)LayOut(save, bytes, {save.Items.size()}, {}), std::invalid_argument);
  Bytes other = bytes;
  other.pop_back();
  EXPECT_THROW((void)LayOut(save, other, {}, {}), std::invalid_argument);
}

// Changing byte 30 leaves the save readable but breaks its checksum. Layout then throws FileError
// carrying the IntegrityProblem text. A save that Read refuses is not laid out either.
TEST(NewFileTest, ASaveThatIsNotWritableIsNotLaidOut) {
  Bytes damaged = RealSave("1.07-1.14d/d2v110f.d2s");
  damaged[30] = 1;  // the checksum no longer holds
  const TLaterSave save = ParseLaterSave(damaged);
  ASSERT_TRUE(save.Read());
  try {
    (void)LayOut(save, damaged, {}, {});
    ADD_FAILURE() << "laid out";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), IntegrityProblem(save));
  }
  const Bytes refused = RealSave("1.07-1.14d/badcorpseheader.d2s");
  const TLaterSave unread = ParseLaterSave(refused);
  ASSERT_FALSE(unread.Read());
  EXPECT_THROW((void)LayOutLaterSave(unread, refused, {}, {}), FileError);
}

// The largest save already holds 65535 items, so one more is refused with the message below before
// any bytes are made.
TEST(NewFileTest, AListOrAFileTooLargeIsRefusedBeforeItIsMade) {
  const Bytes large = LargestSaveOf99();
  const TLaterSave save = ParseLaterSave(large);
  ASSERT_TRUE(save.Read()) << save.Refusal;
  ASSERT_EQ(save.Count, 65535);
  const Bytes potion = LaterFormatOf(large)->Encode(save, {.Type = FindItemType("hp1")});
  try {
    (void)LayOut(save, large, {}, {potion});
    ADD_FAILURE() << "laid out";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "the character's item list would hold 65536 items and the limit is 65535");
  }
  // One item out and a larger one in: the count holds, the size does not.
  const Bytes huge(kMaxSaveSize - large.size() + 256, 0);
  try {
    (void)LayOut(save, large, {0}, {huge});
    ADD_FAILURE() << "laid out";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("more than a save can be (16 MiB)"), std::string::npos);
  }
  EXPECT_EQ(LayOut(save, large, {0}, {potion}).Size(), large.size() - save.Items[0].Size + potion.size());
  // A new file of exactly 16 MiB is laid out.
  const Bytes largest(kMaxSaveSize - large.size() + save.Items[0].Size, 0);
  // The limit is inclusive: a result of exactly kMaxSaveSize bytes is laid out.
  EXPECT_EQ(LayOut(save, large, {0}, {largest}).Size(), kMaxSaveSize);
}

}  // namespace
}  // namespace brimfill
