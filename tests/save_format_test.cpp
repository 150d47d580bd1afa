#include "save/save_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "save/bare_section.h"
#include "save/later_format.h"
#include "save/version71.h"
#include "testing/fixtures.h"
#include "testing/later_fixtures.h"
#include "testing/refused_saves.h"

namespace brimfill {
namespace {

using testing::BarePrefix;
using testing::Bytes;
using testing::ErrorOf;
using testing::ImageAt;
using testing::MarkedImages;
using testing::RawSave;
using testing::SignedSave;
using testing::Slice;

const Bytes kTrailer(SectionTrailer.begin(), SectionTrailer.end());

// The new file its format lays out for a parsed save: the items of `kept`, then `added`.
Bytes LaidOut(const TParsedSave& save, const Bytes& file, const TListedItems& kept,
              const std::vector<TItem>& added = {}) {
  return save.Format
      ->Layout(save, file, RangesOf(kept), kept.size(), testing::NewImagesOf({&added}))
      .Bytes();
}

// What the first bytes decide before a file is read whole: the signature, and for a signed
// file the one size limit of every save.
TEST(SaveFormatTest, TheFirstBytesDecideWhatIsReadWhole) {
  const Bytes head = SignedSave({});
  const Bytes bare = RawSave(Bytes(40, 1), {});
  struct Case {
    const char* what;
    const Bytes& head;
    std::uint64_t size;
    bool allow_raw;
    std::optional<std::string> why;
  };
  const Case cases[] = {
      {"signed, at the limit", head, kMaxSaveSize, false, std::nullopt},
      {"signed, one byte over", head, kMaxSaveSize + 1, true,
       "too large to be a save (16777217 bytes; none is over 16 MiB)"},
      {"no signature", bare, bare.size(), false, "not a save file (no save signature)"},
      {"no signature, raw", bare, 1ULL << 30, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WhyNotRead(c.head, c.size, c.allow_raw), c.why);
  }
  EXPECT_EQ(kMaxSaveSize, 16u * 1024 * 1024);
}

// Each file goes to the format that reads it, or comes back with the refusal no format's.
TEST(SaveFormatTest, EachFileGoesToItsFormatOrIsRefused) {
  const Bytes v71 = SignedSave({ImageAt(kBackpack, 0, 0, 100)});
  const Bytes bare = RawSave(Bytes(40, 1), {ImageAt(kStash, 1, 2, 100)});
  struct Case {
    const char* what;
    Bytes file;
    bool allow_raw;
    const TSaveFormat* format;
    std::string refusal;  // empty: none
  };
  const Case cases[] = {
      {"version 71", v71, false, &Version71Format(), ""},
      {"version 71, raw allowed", v71, true, &Version71Format(), ""},
      {"bare section, raw allowed", bare, true, &BareSectionFormat(), ""},
      {"bare section", bare, false, nullptr, "not a save file (no save signature)"},
      {"version 105", SignedSave({}, {.version = 105}), true, nullptr,
       "a save of file version 105, which Brimfill does not know"},
      {"version 72", SignedSave({}, {.version = 72}), false, nullptr,
       "a save of file version 72, which Brimfill does not know"},
      {"the signature alone", Bytes{0x55, 0xAA, 0x55, 0xAA, 71}, true, nullptr,
       "too short to be a save (5 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TParsedSave save = ParseSave(c.file, {.AllowRaw = c.allow_raw});
    ASSERT_EQ(save.Format, c.format);
    EXPECT_EQ(save.Refusal ? save.Refusal->Reason : "", c.refusal);
    if (c.format == nullptr) continue;
    EXPECT_EQ(save.Format->Signed(), c.format != &BareSectionFormat());
    ASSERT_EQ(save.Items.size(), 1u);
    ASSERT_NE(save.ContainerOf(save.Items[0]), nullptr);
    EXPECT_STREQ(save.ContainerOf(save.Items[0])->Name,
                 c.format == &BareSectionFormat() ? "stash" : "backpack");
  }
}

// Every file a fill must refuse comes back from the parse with its refusal in the user's words
// (SaveFileTest.UnsafeSavesAreRefusedAndLeftUnchanged fills them).
TEST(SaveFormatTest, SavesThatCannotBeRewrittenAreRefusedInWords) {
  for (const testing::RefusedSave& c : testing::RefusedSaves()) {
    SCOPED_TRACE(c.What);
    const TParsedSave save = ParseSave(c.File, {.AllowRaw = c.AllowRaw});
    ASSERT_TRUE(save.Refusal.has_value());
    EXPECT_EQ(save.Refusal->Message(), c.Message);
    // A format that took the file never lays out its new file.
    if (save.Format != nullptr) {
      EXPECT_THROW(LaidOut(save, c.File, save.Items), FileError);
    }
  }
}

// A list holds at most 65,535 items: the new file of a signed save and of a bare section is
// laid out with that many, and refused with one more.
TEST(SaveFormatTest, ANewListHoldsAtMost65535Items) {
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {{"signed", SignedSave(MarkedImages(2))},
               {"bare", RawSave(BarePrefix(100), MarkedImages(2))}};
  const TItem one = TItem::CreateFromImage(MarkedImages(1)[0]);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TParsedSave save = ParseSave(c.file, {.AllowRaw = true});
    ASSERT_EQ(save.Items.size(), 2u);
    const Bytes most = LaidOut(save, c.file, save.Items, std::vector<TItem>(65533, one));
    EXPECT_EQ(testing::Hex(Slice(most, save.CountPos, 2)), "FF FF");
    EXPECT_EQ(ParseSave(most, {.AllowRaw = true}).Items.size(), 65535u);
    EXPECT_EQ(ErrorOf([&] { LaidOut(save, c.file, save.Items, std::vector<TItem>(65534, one)); }),
              "the item section would hold 65536 items and the limit is 65535; nothing was changed");
  }
}

// The saves of 1.07–1.14d and Resurrected go to their family's format, whose types are the
// game's item table and of which no new item has been tried in the game yet; one that does not
// walk is refused as damaged.
TEST(SaveFormatTest, LaterSavesGoToTheirFamily) {
  const struct {
    const char* file;
    const TSaveFormat* format;
    std::uint32_t version;
    const char* refusal;  // empty: none
  } cases[] = {
      {"1.07-1.14d/d2v107.d2s", &Format107(), 87, ""},
      {"1.07-1.14d/d2v109b.d2s", &Format107(), 92, ""},
      {"1.07-1.14d/d2v110f.d2s", &Format107(), 96, ""},
      {"resurrected/Amazon-97.d2s", &ResurrectedFormat(), 97, ""},
      {"resurrected/Agelatus-98.d2s", &ResurrectedFormat(), 98, ""},
      {"resurrected/Barbarian-99.d2s", &ResurrectedFormat(), 99, ""},
      {"1.07-1.14d/err-eof.d2s", &Format107(), 96,
       "the iron golem's item at bit 7740: unknown item code \"\\x06\\x00w \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const TParsedSave save = ParseSave(testing::RealSave(c.file), {});
    EXPECT_EQ(save.Format, c.format);
    EXPECT_EQ(save.FileVersion, c.version);
    EXPECT_EQ(save.Refusal ? save.Refusal->Reason : "", c.refusal);
    EXPECT_EQ(save.Damaged, save.Refusal.has_value());
    EXPECT_TRUE(save.Format->Signed());
    EXPECT_FALSE(save.Format->NewItemsTried());
    if (!save.Refusal) {
      EXPECT_NE(save.Format->OwnTypes(save), nullptr);
    }
  }
  EXPECT_TRUE(Version71Format().NewItemsTried());
  EXPECT_TRUE(BareSectionFormat().NewItemsTried());
}

// A fill lists only the container items; the others are counted, and the list's bytes
// without the dropped items are the runs between them.
TEST(SaveFormatTest, ContainerItemsAreListedAndTheDroppedLeaveRuns) {
  const Bytes file = SignedSave({ImageAt(kBackpack, 0, 0, 100), ImageAt(1, 0, 0, 100),
                                 ImageAt(kCube, 0, 0, 100), ImageAt(kStash, 0, 0, 100)});
  const TParsedSave save = ParseSave(file, {.ContainerItemsOnly = true});
  ASSERT_EQ(save.Items.size(), 3u);
  EXPECT_EQ(save.Skipped, 1u);
  EXPECT_EQ(save.ListCount, 4u);
  const std::size_t first = save.FirstItemPos;
  const std::vector<TRange> ranges = RangesWithout(save, TListedItems{save.Items[1]});
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].From, first);
  EXPECT_EQ(ranges[0].To, first + 2 * 27);
  EXPECT_EQ(ranges[1].From, first + 3 * 27);
  EXPECT_EQ(ranges[1].To, save.ListEnd);
  const std::vector<TRange> joined = RangesOf(TListedItems{save.Items[0], save.Items[2]});
  ASSERT_EQ(joined.size(), 2u);  // the item outside lies between them
}

// The pieces a new file holds itself stay where they are when it moves.
TEST(SaveFormatTest, ANewFileKeepsItsOwnPiecesWhenMoved) {
  const Bytes read = {1, 2, 3};
  TNewFile file;
  file.Add(read);
  file.Add({});
  const std::span<std::uint8_t> own = file.AddOwn({4, 5});
  own[1] = 6;
  file.AddOwn({7});
  TNewFile moved = std::move(file);
  EXPECT_EQ(moved.Pieces().size(), 3u);  // the empty piece is left out
  EXPECT_EQ(moved.Bytes(), (Bytes{1, 2, 3, 4, 6, 7}));
  EXPECT_EQ(moved.Size(), 6u);
}

// The bare section of a file of 1,000 bytes with two items: its count at 932, its images from
// 934, and a new file of three items, the true count and the trailer.
TEST(BareSectionTest, WorkedExampleOfAThousandByteFile) {
  const std::vector<ItemImage> two = MarkedImages(2);
  const Bytes original = RawSave(BarePrefix(932), two);
  ASSERT_EQ(original.size(), 1000u);
  const TParsedSave save = ParseSave(original, {.AllowRaw = true});
  EXPECT_EQ(save.FirstItemPos, 934u);
  EXPECT_EQ(save.CountPos, 932u);
  ASSERT_EQ(save.Items.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(save.Items[i].Offset, 934 + 27 * i);
    EXPECT_EQ(Slice(original, save.Items[i].Offset, 27), Bytes(two[i].begin(), two[i].end()));
  }

  const std::vector<TItem> third_only{TItem::CreateFromImage(MarkedImages(1, 50)[0])};
  const Bytes now = LaidOut(save, original, save.Items, third_only);
  ASSERT_EQ(now.size(), 1027u);
  EXPECT_EQ(Slice(now, 0, 932), Slice(original, 0, 932));
  EXPECT_EQ(testing::Hex(Slice(now, 932, 2)), "03 00");
  EXPECT_EQ(Slice(now, 934, 27), Bytes(two[0].begin(), two[0].end()));
  EXPECT_EQ(Slice(now, 961, 27), Bytes(two[1].begin(), two[1].end()));
  const ItemImage third = third_only[0].GetImage();
  EXPECT_EQ(Slice(now, 988, 27), Bytes(third.begin(), third.end()));
  EXPECT_EQ(Slice(now, 1015, 12), kTrailer);
}

// The walk looks only at the two bytes at S − 39, S − 66, …: "JM" anywhere else means nothing,
// and "JM" at a step position counts as an item whatever else the bytes hold.
TEST(BareSectionTest, TheWalkProbesOnlyAtImageSteps) {
  struct Case {
    const char* what;
    Bytes file;
    std::size_t first_item_pos;
    std::size_t items;
  };
  Bytes off_step = RawSave(BarePrefix(932), MarkedImages(2));
  off_step[906] = 0x4A, off_step[907] = 0x4D;  // one byte before the probe at 907
  off_step[908] = 0x4A, off_step[909] = 0x4D;  // and one after it
  Bytes on_step = RawSave(BarePrefix(932), MarkedImages(2));
  on_step[907] = 0x4A, on_step[908] = 0x4D;  // part of the rest of the save looks like an item
  const Bytes empty = RawSave(BarePrefix(100), {});
  const Case cases[] = {
      {"worked example", RawSave(BarePrefix(932), MarkedImages(2)), 934, 2},
      {"JM beside a probe", off_step, 934, 2},
      {"JM at a probe", on_step, 907, 3},
      {"empty section", empty, 102, 0},
      {"39 bytes, no JM at 0", RawSave(BarePrefix(25), {}), 27, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TParsedSave save = ParseSave(c.file, {.AllowRaw = true});
    EXPECT_EQ(save.Format, &BareSectionFormat());
    EXPECT_EQ(save.FirstItemPos, c.first_item_pos);
    EXPECT_EQ(save.CountPos, c.first_item_pos - 2);
    EXPECT_EQ(save.Items.size(), c.items);
  }
}

// An empty section (its stored count ignored) is found 12 bytes before the end, and its new
// file puts the true count and the trailer where they were.
TEST(BareSectionTest, AnEmptySectionIsLaidOutInPlaceOfTheOldOne) {
  const Bytes original = RawSave(BarePrefix(100), {}, 9);  // a wrong count, ignored
  const TParsedSave save = ParseSave(original, {.AllowRaw = true});
  ASSERT_EQ(save.FirstItemPos, 102u);  // S − 12
  ASSERT_EQ(save.CountPos, 100u);     // S − 14
  EXPECT_TRUE(save.Items.empty());
  const Bytes now = LaidOut(save, original, save.Items);
  ASSERT_EQ(now.size(), original.size());
  EXPECT_EQ(Slice(now, 0, 100), Slice(original, 0, 100));
  EXPECT_EQ(testing::Hex(Slice(now, 100, 2)), "00 00");
  EXPECT_EQ(Slice(now, 102, 12), kTrailer);
}

// A probe before the start of the file fails as a seek there would, "I/O error 22".
TEST(BareSectionTest, ShortFilesFailAsASeekBeforeTheStart) {
  Bytes jm39 = RawSave(BarePrefix(25), {});
  jm39[0] = 0x4A, jm39[1] = 0x4D;  // the probe at 0 finds "JM": the next step is at −27
  const std::pair<const char*, Bytes> cases[] = {
      {"38 bytes", RawSave(BarePrefix(24), {})},
      {"empty", {}},
      {"39 bytes with JM at 0", jm39},
  };
  for (const auto& [what, file] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(ErrorOf([&] { ParseSave(file, {.AllowRaw = true}); }), "I/O error 22");
  }
}

}  // namespace
}  // namespace brimfill
