#include "model/choices.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  EXPECT_EQ(MainNamed(c, "Buckler")->Code, 20);
  EXPECT_EQ(MainNamed(c, "Potion"), nullptr);
  EXPECT_EQ(PadNamed(c, "Potion"), nullptr);
  EXPECT_EQ(PadOfCode(c, kHp1), nullptr);
  EXPECT_EQ(MainOfCode(c, kTow), nullptr);
  EXPECT_EQ(MainOfCode(c, 20)->Name, "Buckler");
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
// A name typed as a user would: exact first, then with A–Z folded when that leaves one name;
// letter-code entries never match, whatever their name.
// The catalogue's own matches (MatchMainName, MatchPadName) make only the entries they look
// at, and agree with MatchName over the whole lists.
TEST(ChoicesTest, MatchNameTakesTheExactNameThenTheOneFoldedName) {
  const auto make = [] {
    return testing::CatalogueOf({TBaseItem(0x20776F74, "Tower", 0, 3, 2),
                                 TBaseItem(1, "Iron Buckler", 0, 2, 2),
                                 TBaseItem(2, "Iron Buckler", 0, 2, 2),
                                 TBaseItem(3, "Glass Bead", 0, 1, 1),
                                 TBaseItem(4, "GLASS BEAD", 0, 1, 1),
                                 TBaseItem(5, "tower", 0, 1, 1),
                                 TBaseItem(6, "\xC9p\xE9" "e", 0, 1, 1)});
  };
  const TCatalogue c = make();
  const std::vector<const TBaseItem*>& all = c.BaseItems();
  struct Case {
    const char* typed;
    std::int32_t code;  // of the entry taken; 0 for none
    bool folded;
    std::vector<std::int32_t> candidates;
  };
  const Case cases[] = {
      {"Iron Buckler", 1, false, {}},  // the first of that name
      {"iron buckler", 1, true, {}},
      {"Glass Bead", 3, false, {}},
      {"glass bead", 0, false, {3, 4}},
      {"Tower", 5, true, {}},  // the letter entry of that very name is skipped
      {"\xE9p\xE9" "e", 0, false, {}},  // only A–Z fold
      {"Iron", 0, false, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    const TNameMatch m = MatchName(all, k.typed);
    EXPECT_EQ(m.Entry == nullptr ? 0 : m.Entry->Code, k.code);
    EXPECT_EQ(m.CaseFolded, k.folded);
    EXPECT_EQ(CodesOf(m.Candidates), k.candidates);

    const TCatalogue fresh = make();  // no entry made yet
    const TNameMatch main = MatchMainName(fresh, k.typed);
    EXPECT_EQ(main.Entry == nullptr ? 0 : main.Entry->Code, k.code);
    EXPECT_EQ(main.CaseFolded, k.folded);
    EXPECT_EQ(CodesOf(main.Candidates), k.candidates);
    const TNameMatch pad = MatchPadName(fresh, k.typed);
    const TNameMatch pad_of_list = MatchName(c.PadItems(), k.typed);
    EXPECT_EQ(pad.Entry == nullptr ? 0 : pad.Entry->Code,
              pad_of_list.Entry == nullptr ? 0 : pad_of_list.Entry->Code);
    EXPECT_EQ(pad.CaseFolded, pad_of_list.CaseFolded);
    EXPECT_EQ(CodesOf(pad.Candidates), CodesOf(pad_of_list.Candidates));
    // Entries the lookups made are those the lists then hold.
    if (main.Entry != nullptr) {
      EXPECT_NE(std::find(fresh.BaseItems().begin(), fresh.BaseItems().end(), main.Entry),
                fresh.BaseItems().end());
    }
  }
}

// An entry of letters only sizes kept items: no list offers it, and a name it shares with an
// entry that can be made stands for that one.
TEST(ChoicesTest, ListsAndTheirNamesLeaveLetterEntriesOut) {
  const auto key = static_cast<std::int32_t>(0x2079656B);  // "key "
  const TCatalogue c = testing::CatalogueOf({TBaseItem(key, "Iron Key", 0, 1, 1),
                                             TBaseItem(key + 1, "Copper", 0, 1, 1),
                                             TBaseItem(5, "Iron Key", 0, 1, 1),
                                             TBaseItem(6, "Bow", 0, 2, 1)});
  EXPECT_EQ(CodesOf(MainList(c)), (std::vector<std::int32_t>{6, 5}));
  EXPECT_EQ(CodesOf(PadList(c)), (std::vector<std::int32_t>{5}));
  EXPECT_EQ(MainNamed(c, "Iron Key"), c.BaseItems()[2]);
  EXPECT_EQ(PadNamed(c, "Iron Key"), c.BaseItems()[2]);
  EXPECT_EQ(MainNamed(c, "Copper"), nullptr);
  EXPECT_EQ(PadNamed(c, "Bow"), nullptr);  // 1 column, 2 rows: no pad
}

TEST(ChoicesTest, LetterEntriesAreNeverTypesByCode) {
  const auto tow = static_cast<std::int32_t>(0x20776F74);
  const TCatalogue c = testing::CatalogueOf({TBaseItem(tow, "Tower", 0, 1, 1),
                                             TBaseItem(7, "Ring", 0, 1, 1)});
  EXPECT_EQ(MainOfCode(c, tow), nullptr);
  EXPECT_EQ(PadOfCode(c, tow), nullptr);
  EXPECT_EQ(MainOfCode(c, 7), c.BaseItems()[1]);
  EXPECT_EQ(PadOfCode(c, 7), c.BaseItems()[1]);
}

// The preselection is found without sorting the list: it must be the 242nd name of the sorted
// list all the same, whatever the order of the names, with names shared, differing only in
// case, not offered, or of letter entries.
TEST(ChoicesTest, PreselectedMainIsThe242ndNameOfTheSortedListInAnyOrder) {
  int long_lists = 0;
  int short_lists = 0;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    TCatalogue c;
    unsigned state = seed;
    const auto next = [&state](unsigned below) {
      state = state * 1103515245u + 12345u;
      return (state >> 16) % below;
    };
    const char* const kStarts[] = {"a", "A", "b", "B", "7", "", "\xC9"};
    const auto entries = static_cast<int>(350 + next(300));
    for (int i = 0; i < entries; ++i) {
      const std::string name =
          std::string(kStarts[next(std::size(kStarts))]) + std::to_string(next(150));
      const bool letters = next(10) == 0;
      c.Add(TBaseItem(letters ? 0x20776F74 : i, name, 0, 1, 1));
    }
    const std::vector<const TBaseItem*> list = MainList(c);
    EXPECT_EQ(MainListSize(c), list.size());
    if (list.size() <= kMainPreselected) {
      ++short_lists;
      EXPECT_EQ(PreselectedMain(c), nullptr);
    } else {
      ++long_lists;
      EXPECT_EQ(PreselectedMain(c), MainNamed(c, list[kMainPreselected]->Name));
    }
  }
  EXPECT_GT(long_lists, 0);
  EXPECT_GT(short_lists, 0);
}

}  // namespace brimfill
