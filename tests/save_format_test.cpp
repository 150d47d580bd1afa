#include "save/save_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "save/bare_section.h"
#include "save/later_format.h"
#include "save/version71.h"
#include "testing/fixtures.h"
#include "testing/later_fixtures.h"

namespace brimfill {
namespace {

using testing::Bytes;
using testing::ImageAt;
using testing::RawSave;
using testing::SignedSave;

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
    EXPECT_EQ(save.Format, c.format);
    EXPECT_EQ(save.Refusal ? save.Refusal->Reason : "", c.refusal);
    if (c.format == nullptr) continue;
    EXPECT_EQ(save.Format->Signed(), c.format != &BareSectionFormat());
    ASSERT_EQ(save.Items.size(), 1u);
    ASSERT_NE(save.ContainerOf(save.Items[0]), nullptr);
    EXPECT_STREQ(save.ContainerOf(save.Items[0])->Name,
                 c.format == &BareSectionFormat() ? "stash" : "backpack");
  }
}

// The saves of 1.07–1.14d and Resurrected go to their family's format, which reads them but
// does not fill them yet; one that does not walk is refused as damaged.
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
    EXPECT_FALSE(save.Format->Fills());
  }
  EXPECT_TRUE(Version71Format().Fills());
  EXPECT_TRUE(BareSectionFormat().Fills());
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

}  // namespace
}  // namespace brimfill
