#include "save/version71.h"
#include "save/versions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/item.h"
#include "model/item_type.h"
#include "testing/fixtures.h"

namespace brimfill {
namespace {

using testing::Bytes;
using testing::CompactImage;
using testing::Concat;
using testing::EarImage;
using testing::FromHex;
using testing::ListPosOf;
using testing::LongImage;
using testing::RestWith;
using testing::SignedSaveWith;
using testing::StandardImage;
using testing::Text;
using testing::UsualRest;

std::uint32_t Letters(const std::string& s) { return *ParseLetterCode(s); }

// Two images of real saves: a long-form ring in the stash and a compact potion in the belt.
TEST(ItemListTest, WorkedImagesReadAsTheirForms) {
  const Bytes ring = FromHex(testing::kRealRingInStash);
  ASSERT_EQ(ring.size(), 31u);
  EXPECT_EQ(FormOf(ring.data()), ItemForm::Long);
  const ItemFields r = ReadItemFields(ItemForm::Long, ring.data());
  EXPECT_EQ(r.Type, ItemType::Letters(Letters("rin")));
  EXPECT_EQ(LetterCodeText(r.Type.code), "rin");
  EXPECT_EQ(r.Column, 1);
  EXPECT_EQ(r.Row, 0);
  EXPECT_EQ(r.Location, kStash);

  const Bytes potion = FromHex(testing::kRealPotionInBelt);
  ASSERT_EQ(potion.size(), 15u);
  EXPECT_EQ(FormOf(potion.data()), ItemForm::Compact);
  const ItemFields p = ReadItemFields(ItemForm::Compact, potion.data());
  EXPECT_EQ(p.Type, ItemType::Letters(Letters("hp1")));
  EXPECT_EQ(p.Location, 255);
}

TEST(ItemListTest, EachFormKeepsItsFieldsInItsOwnPlaces) {
  struct Case {
    const char* what;
    Bytes image;
    ItemForm form;
    std::size_t size;
    ItemType type;
  };
  const Case cases[] = {
      {"standard", StandardImage(kCube, 3, 2, 499), ItemForm::Standard, 27,
       ItemType::Numeric(499)},
      {"long", LongImage(kCube, 3, 2, "tow"), ItemForm::Long, 31, ItemType::Letters(Letters("tow"))},
      {"compact", CompactImage(kCube, 3, 2, "hp1"), ItemForm::Compact, 15,
       ItemType::Letters(Letters("hp1"))},
      {"ear", EarImage(kCube, 3, 2), ItemForm::Ear, 26, ItemType::None()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.image.size(), c.size);
    EXPECT_EQ(FormOf(c.image.data()), c.form);
    EXPECT_EQ(ImageSizeOf(c.form), c.size);
    const ItemFields f = ReadItemFields(c.form, c.image.data());
    EXPECT_EQ(f.Location, kCube);
    EXPECT_EQ(f.Row, 3);
    EXPECT_EQ(f.Column, 2);
    EXPECT_EQ(f.Type, c.type);
    EXPECT_FALSE(f.Socketed);
  }
}

// One save with every form and a socketed item whose sockets hold a compact and a standard
// item: the sockets travel with their item and are not counted.
TEST(ItemListTest, WalksAListOfEveryFormWithSocketedItems) {
  const std::vector<Bytes> images = {
      StandardImage(kBackpack, 0, 0, 100),     LongImage(kStash, 0, 1, "rin"),
      CompactImage(255, 0, 0, "hp1"),          EarImage(kBackpack, 3, 9),
      LongImage(kBackpack, 1, 2, "buc", 2),    CompactImage(6, 0, 0, "gsv"),
      StandardImage(6, 0, 1, 140),             StandardImage(kCube, 0, 0, 308, 1),
      CompactImage(6, 0, 0, "r01"),
  };
  // A dead character: the corpse's own list holds an axe; a hired mercenary.
  const Bytes rest = RestWith(std::vector<Bytes>{LongImage(255, 0, 0, "axe")}, {7, 0, 0, 0, 1, 2});
  Bytes file = SignedSaveWith(images, {.count = 6, .rest = rest});
  std::string why;
  const auto list = FindItemList(file, &why);
  ASSERT_TRUE(list) << why;
  const std::size_t first = ListPosOf() + 4;
  EXPECT_EQ(list->CountPos, first - 2);
  EXPECT_EQ(list->FirstItemPos, first);
  ASSERT_EQ(list->Items.size(), 6u);
  const std::size_t sizes[] = {27, 31, 15, 26, 31 + 15 + 27, 27 + 15};
  std::size_t at = first;
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list->Items[i].Offset, at);
    EXPECT_EQ(list->Items[i].Size, sizes[i]);
    at += sizes[i];
  }
  EXPECT_EQ(list->Items[4].Type, ItemType::Letters(Letters("buc")));
  EXPECT_EQ(list->Items[4].Sockets, 2);
  EXPECT_EQ(list->Items[3].Type, ItemType::None());
  EXPECT_EQ(list->RestPos, at);
  EXPECT_EQ(file.size() - at, rest.size());
}

// Every way a walk can fail, each with where and why.
TEST(ItemListTest, AWalkThatCannotEndExactlySaysWhereAndWhy) {
  const std::size_t first = ListPosOf() + 4;
  const auto at = [&](std::size_t offset) { return std::to_string(first + offset); };
  Bytes not_jm = StandardImage(kBackpack, 0, 0, 1);
  not_jm[1] = 0x4E;
  struct Case {
    const char* what;
    Bytes file;
    std::string why;
  };
  const Case cases[] = {
      {"an item that does not start with JM",
       SignedSaveWith({StandardImage(0, 0, 0, 1), not_jm}),
       "item 2 at byte " + at(27) + " does not start with \"JM\""},
      {"a count beyond the items", SignedSaveWith({StandardImage(0, 0, 0, 1)}, {.count = 2}),
       "item 2 at byte " + at(27) + " runs past the end of the file"},
      {"an item cut by the end of the file",
       SignedSaveWith({LongImage(0, 0, 0, "tow")}, {.rest = {}, .file_size = first + 20}),
       "item 1 at byte " + at(0) + " runs past the end of the file"},
      {"a rest that is not a corpse list",
       SignedSaveWith({EarImage(0, 0, 0)}, {.rest = Bytes(12, 0)}),
       "item 1 at byte " + at(0) + ", the last, is followed by bytes that are not a corpse list"},
      {"an empty list and no rest", SignedSaveWith({}, {.rest = {}}),
       "the empty item list at byte " + std::to_string(first - 4) +
           " is followed by bytes that are not a corpse list"},
      // What follows the list must be exactly a corpse list and the mercenary part (here after
      // an ear of 26 bytes).
      {"a count one too low, the uncounted item taken for the rest",
       SignedSaveWith({StandardImage(0, 0, 0, 1), StandardImage(0, 0, 1, 2)}, {.count = 1}),
       "the mercenary part at byte " + at(31) + " does not start with \"JM\""},
      {"two corpses",
       SignedSaveWith({EarImage(0, 0, 0)}, {.rest = Concat({Text("JM"), Bytes{2, 0}, UsualRest()})}),
       "the corpse list at byte " + at(26) +
           " counts 2 corpses, and a save with more than one cannot be read"},
      {"a corpse cut short",
       SignedSaveWith({EarImage(0, 0, 0)}, {.rest = Concat({Text("JM"), Bytes{1, 0, 7, 0, 0}})}),
       "the corpse at byte " + at(30) + " runs past the end of the file"},
      {"a corpse item that does not start with JM",
       SignedSaveWith({EarImage(0, 0, 0)}, {.rest = RestWith(std::vector<Bytes>{not_jm})}),
       "the corpse at byte " + at(30) + ": item 1 at byte " + at(46) +
           " does not start with \"JM\""},
      {"an item where the corpse's 12 bytes belong",
       SignedSaveWith({EarImage(0, 0, 0)},
                      {.rest = Concat({Text("JM"), Bytes{1, 0}, LongImage(255, 0, 0, "axe"),
                                       Text("JM"), Bytes(6, 0)})}),
       "the corpse at byte " + at(30) + ": the item list at byte " + at(42) +
           " has no \"JM\" header and count"},
      {"no mercenary part",
       SignedSaveWith({EarImage(0, 0, 0)}, {.rest = Concat({Text("JM"), Bytes{0, 0}})}),
       "the mercenary part at byte " + at(30) + " runs past the end of the file"},
      {"a mercenary part cut short",
       SignedSaveWith({EarImage(0, 0, 0)}, {.rest = Concat({Text("JM"), Bytes{0, 0}, Text("JM"),
                                                            Bytes(5, 0)})}),
       "the mercenary part at byte " + at(30) + " runs past the end of the file"},
      {"old bytes after the mercenary part, as a rewrite in place killed before its cut leaves",
       SignedSaveWith({EarImage(0, 0, 0)},
                      {.rest = Concat({UsualRest(), StandardImage(0, 0, 0, 1)})}),
       "27 bytes follow the mercenary part at byte " + at(30) + ", where the file should end"},
      {"a socketed compact item", SignedSaveWith({[] {
         Bytes b = CompactImage(0, 0, 0, "hp1");
         b[3] |= 0x08;
         return b;
       }()}),
       "item 1 at byte " + at(0) + " is a socketed compact item, which cannot be read"},
      {"a socketed item inside a socket",
       SignedSaveWith({StandardImage(0, 0, 0, 1, 1), StandardImage(6, 0, 0, 2, 1),
                       StandardImage(6, 0, 0, 3)}),
       "item 1 at byte " + at(0) + ": its socketed item 1 at byte " + at(27) +
           " has sockets itself, which cannot be read"},
      {"sockets that run past the end", SignedSaveWith({LongImage(0, 0, 0, "buc", 3)}),
       "item 1 at byte " + at(0) + ": its socketed item 1 at byte " + at(31) +
           " runs past the end of the file"},
      {"no skills section before the list", [] {
         Bytes b = SignedSaveWith({});
         b[ListPosOf() - 32] = 'x';
         return b;
       }(),
       "no item list found (no skills section \"if\" followed by \"JM\" after byte 562)"},
  };
  // A walk that lists none of its items fails in the same words.
  const TItemFilter none = [](const TListedItem&) { return false; };
  for (const Case& c : cases) {
    for (const TItemFilter listed : {TItemFilter{nullptr}, none}) {
      SCOPED_TRACE(std::string(c.what) + (listed == nullptr ? "" : ", listing none"));
      std::string why;
      EXPECT_FALSE(FindItemList(c.file, &why, listed));
      EXPECT_EQ(why, c.why);
    }
  }
}

// "if" followed by "JM" 32 bytes later can occur inside the attributes or the items. Only the
// first such place is walked: a decoy before the list is refused rather than taken as the list,
// and one inside the items is never taken after the list failed.
TEST(ItemListTest, OnlyTheFirstCandidateIsWalked) {
  const auto put = [](Bytes& file, std::size_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
  };
  // Before the skills section: an empty list whose walk reaches "JM", as a decoy needs.
  Bytes in_attributes =
      SignedSaveWith({StandardImage(kBackpack, 0, 0, 1)}, {.attributes_size = 60});
  put(in_attributes, 566, Text("if"));
  put(in_attributes, 566 + 32, Concat({Text("JM"), Bytes{0, 0}, Text("JM"), Bytes{0, 0}}));
  // In the first item, with "JM", an empty list and a usual rest 32 bytes later in the second;
  // the list counts one item more than it holds.
  const std::size_t first = ListPosOf() + 4;
  Bytes in_items = SignedSaveWith({StandardImage(kBackpack, 0, 0, 1), StandardImage(kBackpack, 0, 1, 1)},
                                  {.count = 3});
  put(in_items, first + 5, Text("if"));
  put(in_items, first + 37, Concat({Text("JM"), Bytes{0, 0}, UsualRest()}));
  const std::pair<Bytes, std::string> cases[] = {
      {in_attributes, "the mercenary part at byte 606 does not start with \"JM\""},
      {in_items, "item 3 at byte " + std::to_string(first + 54) + " runs past the end of the file"},
  };
  for (const auto& [file, failure] : cases) {
    SCOPED_TRACE(failure);
    std::string why;
    EXPECT_FALSE(FindItemList(file, &why));
    EXPECT_EQ(why, failure);
  }
}

// The largest list, with a place that looks like a list's start in every item and a damaged
// last item: the one candidate is walked once, not once for each look-alike.
TEST(ItemListTest, ALookAlikeInEveryItemIsNotWalked) {
  std::vector<Bytes> images(65535, StandardImage(1, 0, 0, 10));
  for (Bytes& image : images) {
    // "if" at byte 18 and "JM" with a count 32 bytes later, at byte 23 of the next item.
    image[18] = 'i';
    image[19] = 'f';
    image[23] = 0x4A;
    image[24] = 0x4D;
    image[25] = image[26] = 0xFF;
  }
  images.back()[1] = 0x4E;
  const Bytes file = SignedSaveWith(images);
  const auto started = std::chrono::steady_clock::now();
  std::string why;
  EXPECT_FALSE(FindItemList(file, &why));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(why, "item 65535 at byte " + std::to_string(ListPosOf() + 4 + 27 * 65534) +
                     " does not start with \"JM\"");
  EXPECT_LT(took, std::chrono::seconds(1));
}

TEST(ItemListTest, LetterCodesAreOneToFourLowerCaseLettersAndDigitsPaddedWithSpaces) {
  const std::pair<const char*, bool> cases[] = {
      {"tow", true},  {"hp1", true},  {"box", true}, {"r01", true}, {"a", true},
      {"abcd", true}, {"7", false},   {"123", false}, {"", false},   {"Tow", false},
      {"to w", false}, {"abcde", false}, {"t-w", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(text);
    const auto code = ParseLetterCode(text);
    EXPECT_EQ(code.has_value(), valid);
    if (code) {
      EXPECT_TRUE(IsLetterCode(*code));
      EXPECT_EQ(LetterCodeText(*code), text);
    }
  }
  EXPECT_EQ(*ParseLetterCode("tow"), 0x20776F74u);
  EXPECT_EQ(*ParseLetterCode("box"), kRequiredLetters);
  EXPECT_FALSE(IsLetterCode(308));
  EXPECT_FALSE(IsLetterCode(0x20202020));
  EXPECT_EQ(LetterCodeText(0x2000410Au), "\\x0AA\\x00");  // damaged letters stay readable
}

TEST(ItemListTest, TheRequiredItemInEitherForm) {
  EXPECT_TRUE(IsRequiredType(ItemType::Numeric(308)));
  EXPECT_TRUE(IsRequiredType(ItemType::Letters(Letters("box"))));
  EXPECT_FALSE(IsRequiredType(ItemType::Letters(308)));
  EXPECT_FALSE(IsRequiredType(ItemType::Numeric(309)));
  EXPECT_FALSE(IsRequiredType(ItemType::None()));
}

// A file of version 71 begins with the signature 55 AA 55 AA and then 71 as a little-endian
// u32: those 8 bytes alone decide.
TEST(Version71FormatTest, TheSignatureAndTheVersionAfterItAreRecognised) {
  const struct {
    const char* what;
    Bytes head;
    std::optional<std::uint32_t> version;
    bool recognised;
  } cases[] = {
      {"version 71", FromHex("55aa55aa47000000"), 71, true},
      {"version 71 and more", FromHex("55aa55aa4700000011"), 71, true},
      {"version 96", FromHex("55aa55aa60000000"), 96, false},
      {"71 in the last byte", FromHex("55aa55aa00000047"), 0x47000000, false},
      {"71 one byte late", FromHex("55aa55aa0047000000"), 0x4700, false},
      {"no signature", FromHex("55aa55ab47000000"), std::nullopt, false},
      {"cut inside the version", FromHex("55aa55aa470000"), std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FileVersionOf(c.head), c.version);
    EXPECT_EQ(Version71Format().Recognises(c.head), c.recognised);
  }
}

// The three containers by location code: a backpack of 10 columns × 4 rows, a stash of 6 × 4
// and a cube of 3 × 4, filled in that order; every other location is outside them.
TEST(Version71FormatTest, ContainerTableGivesEachLocationItsGrid) {
  struct Case {
    std::uint8_t location;
    const char* name;  // nullptr: no container
    TContainerRole role;
    int rows, columns;
  };
  const Case cases[] = {{kBackpack, "backpack", TContainerRole::Backpack, 4, 10},
                        {kStash, "stash", TContainerRole::Stash, 4, 6},
                        {kCube, "cube", TContainerRole::Cube, 4, 3},
                        {1, nullptr, {}, 0, 0},
                        {2, nullptr, {}, 0, 0},
                        {255, nullptr, {}, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.location});
    const TContainer* container = Version71ContainerAt(c.location);
    if (c.name == nullptr) {
      EXPECT_EQ(container, nullptr);
      continue;
    }
    ASSERT_NE(container, nullptr);
    EXPECT_STREQ(container->Name, c.name);
    EXPECT_EQ(container->Role, c.role);
    EXPECT_EQ(container->Key, c.location);
    EXPECT_EQ(container->Rows, c.rows);
    EXPECT_EQ(container->Columns, c.columns);
  }
  std::vector<std::string> order;
  for (const TContainer& container : Version71Containers()) order.push_back(container.Name);
  EXPECT_EQ(order, (std::vector<std::string>{"backpack", "stash", "cube"}));
}

// A new item is TItem::Create's image with the place written into its row, column and
// location, and nothing else of it changed.
TEST(Version71FormatTest, EncodeWritesThePlaceIntoTheNewItem) {
  const TBaseItem base(100, "Axe", 0x5C, 2, 2);
  std::int64_t counter = 41;
  TItem expected = TItem::Create(base, 33, counter);
  expected.SetRow(1);
  expected.SetColumn(5);
  expected.SetLocation(kStash);
  TNewImages out;
  const TParsedSave save = ParseSave(testing::SignedSave({}), {});
  Version71Format().Encode(save, {&base, 33, 41}, {kStash, 1, 5}, &out);
  Version71Format().Encode(save, {&base, 33, 42}, {kCube, 3, 2}, &out);
  ASSERT_EQ(out.Count(), 2u);
  const ItemImage image = expected.GetImage();
  EXPECT_EQ(testing::Hex(out.Image(0)), testing::Hex(image));
  const TItem second = TItem::CreateFromImage([&] {
    ItemImage i;
    std::copy_n(out.Image(1).begin(), i.size(), i.begin());
    return i;
  }());
  EXPECT_EQ(second.Row(), 3);
  EXPECT_EQ(second.Column(), 2);
  EXPECT_EQ(second.Location(), kCube);
  EXPECT_EQ(testing::StampOf(second), 42);
}

}  // namespace
}  // namespace brimfill
