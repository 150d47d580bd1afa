#include "model/choices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/fixtures.h"

namespace brimfill {
namespace {

std::vector<std::int32_t> CodesOf(const std::vector<const TBaseItem*>& entries) {
  std::vector<std::int32_t> codes;
  for (const TBaseItem* e : entries) codes.push_back(e->Code);
  return codes;
}

TEST(ChoicesTest, ListsOfferTheNamesOfEveryEntryAndOfThePads) {
  const TCatalogue c = testing::CatalogueOf({TBaseItem(1, "bow", 0, 1, 1),
                                             TBaseItem(2, "Axe", 0, 2, 1),
                                             TBaseItem(3, "7up", 0, 1, 1),
                                             TBaseItem(4, "axe", 0, 1, 1)});
  EXPECT_EQ(CodesOf(MainList(c)), (std::vector<std::int32_t>{2, 4, 1}));
  EXPECT_EQ(CodesOf(PadList(c)), (std::vector<std::int32_t>{4, 1}));
}

// Letter entries give the sizes of kept items only: no list offers them, and no lookup that
// chooses a type for new items finds them, not even by a name they share with a numeric entry.
TEST(ChoicesTest, LetterEntriesAreNeverOfferedAsTypes) {
  constexpr std::int32_t kTow = 0x20776F74;  // "tow "
  constexpr std::int32_t kHp1 = 0x20317068;  // "hp1 "
  const TCatalogue c = testing::CatalogueOf({TBaseItem(kTow, "Buckler", 0, 2, 2),
                                             TBaseItem(kHp1, "Potion", 0, 1, 1),
                                             TBaseItem(20, "Buckler", 0, 2, 2),
                                             TBaseItem(21, "Ring", 0, 1, 1)});
  EXPECT_EQ(CodesOf(MainList(c)), (std::vector<std::int32_t>{20, 21}));
  EXPECT_EQ(CodesOf(PadList(c)), (std::vector<std::int32_t>{21}));
  EXPECT_EQ(c.FirstNamed("Buckler")->Code, 20);
  EXPECT_EQ(c.FirstNamed("Potion"), nullptr);
  EXPECT_EQ(c.FirstPadNamed("Potion"), nullptr);
  EXPECT_EQ(c.FirstPadOfCode(kHp1), nullptr);
  EXPECT_EQ(c.FirstTypeOfCode(kTow), nullptr);
  EXPECT_EQ(c.FirstTypeOfCode(20)->Name, "Buckler");
  // They still give sizes.
  EXPECT_EQ(c.SizeOf(ItemType::Letters(static_cast<std::uint32_t>(kTow))), Footprint{0x0202});
}

// `count` offered names whose sorted order is their number, in reverse file order and mixed
// case, plus names the list does not offer.
TCatalogue Numbered(int count) {
  TCatalogue c;
  for (int i = count - 1; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "%c%03d", i % 2 == 0 ? 'N' : 'n', i);
    c.Add(TBaseItem(i, name, 0, 1, 1));
  }
  c.Add(TBaseItem(470, "7up", 0, 1, 1));
  c.Add(TBaseItem(471, "", 0, 1, 1));
  c.Add(TBaseItem(472, "\xC9tude", 0, 1, 1));
  return c;
}

TEST(ChoicesTest, PreselectedMainIsTheFirstEntryOfThe242ndName) {
  EXPECT_EQ(PreselectedMain(Numbered(300))->Code, 241);
  EXPECT_EQ(PreselectedMain(Numbered(242))->Code, 241);
  EXPECT_EQ(PreselectedMain(Numbered(241)), nullptr);
  EXPECT_EQ(PreselectedMain(TCatalogue{}), nullptr);

  // A second entry named as the 241st name moves the 241st name to position 241; the name
  // stands for its first entry.
  TCatalogue shared = Numbered(300);
  shared.Add(TBaseItem(460, "N240", 0, 2, 2));
  ASSERT_EQ(MainList(shared)[kMainPreselected]->Code, 460);
  EXPECT_EQ(PreselectedMain(shared)->Code, 240);
}

}  // namespace
}  // namespace brimfill
