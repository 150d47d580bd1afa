#include "save/table_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/choices.h"
#include "model/names.h"
#include "save/new_item.h"

namespace brimfill {
namespace {

const TTableTypes& TypesOf(std::uint32_t version, bool expansion) {
  return TTableTypes::Of(*FindLaterVersion(version), expansion);
}

std::vector<std::string> NamesOf(const std::vector<const TBaseItem*>& entries) {
  std::vector<std::string> names;
  for (const TBaseItem* e : entries) names.push_back(e->Name);
  return names;
}

bool Offers(const std::vector<const TBaseItem*>& entries, const std::string& name) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const TBaseItem* e) { return e->Name == name; });
}

// A name that several of the table's types share is offered with each one's code; every other
// name as the table writes it.
TEST(TableTypesTest, ASharedNameCarriesItsCodeInBrackets) {
  const TTableTypes& types = TypesOf(96, true);
  const struct {
    const char* code;
    const char* name;
  } cases[] = {
      {"hpo", "Healing Potion (hpo)"}, {"hp3", "Healing Potion (hp3)"},
      {"mp3", "Mana Potion (mp3)"},    {"xts", "Ancient Shield (xts)"},
      {"pad", "Ancient Shield (pad)"}, {"cap", "Cap"},
      {"gpv", "Perfect Amethyst"},     {"r01", "El Rune"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const TBaseItem* entry = types.OfferedOfCode(ParseLetterCode(c.code).value());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Name, c.name);
    EXPECT_EQ(TTableTypes::RowOf(*entry), FindItemType(c.code));
    EXPECT_EQ(types.MainNamed(c.name), entry);
  }
  EXPECT_EQ(types.MainNamed("Healing Potion"), nullptr);
  EXPECT_EQ(NamesOf(TTableTypes::EntriesOfRowName("healing potion", true)),
            (std::vector<std::string>{"Healing Potion (hpo)", "Healing Potion (hp3)"}));
  // No two entries are named alike, so that a name picked from a list means one type.
  std::vector<std::string> names;
  for (const TBaseItem* e : TTableTypes::Entries()) names.push_back(FoldedName(e->Name));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// Each character is offered what can be made for it: a classic one only the types of a
// classic game, nobody a charm, a quest item but the cube, an ear or gold; a classic character
// of 87–92 nothing at all.
TEST(TableTypesTest, EachCharacterIsOfferedWhatCanBeMadeForIt) {
  const struct {
    std::uint32_t version;
    bool expansion;
    const char* name;
    bool offered;
  } cases[] = {
      {96, true, "El Rune", true},          {96, false, "El Rune", false},
      {99, false, "Wolf Head", false},      {99, true, "Wolf Head", true},
      {92, true, "Cap", true},              {87, true, "Horadric Cube", true},
      {98, false, "Horadric Cube", true},   {96, true, "Small Charm", false},
      {96, true, "Scroll of Inifuss", false}, {99, true, "Gold", false},
      {96, true, "Tome of Town Portal", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.version) +
                 (c.expansion ? " expansion" : " classic"));
    const TTableTypes& types = TypesOf(c.version, c.expansion);
    EXPECT_EQ(Offers(types.Offered(), c.name), c.offered);
    EXPECT_EQ(Offers(types.MainList(), c.name), c.offered);
    EXPECT_EQ(types.WhyNoNewItems(), "");
  }
  for (const std::uint32_t version : {87u, 89u, 92u}) {
    const TTableTypes& classic = TypesOf(version, false);
    EXPECT_TRUE(classic.Offered().empty());
    EXPECT_EQ(classic.Required(), nullptr);
    EXPECT_EQ(classic.WhyNoNewItems(),
              "the item version a classic 1.07–1.09 game writes is not known");
  }
  // Every offered entry can be made, and of the table's types only those are offered.
  const TTableTypes& all = TypesOf(99, true);
  std::size_t made = 0;
  for (const TTypeRow& row : ItemTypes()) {
    if (WhyNotMade(row, all.Version(), true).empty()) ++made;
  }
  EXPECT_EQ(all.Offered().size(), made);
}

// The lists are the offered names sorted as every list is; "Pad with" holds the 1×1 ones; the
// required item is the Horadric Cube, box.
TEST(TableTypesTest, ListsSortTheOfferedNamesAndPadsAreOneByOne) {
  const TTableTypes& types = TypesOf(98, true);
  const std::vector<const TBaseItem*> mains = types.MainList();
  EXPECT_EQ(mains.size(), types.Offered().size());
  EXPECT_TRUE(std::is_sorted(mains.begin(), mains.end(), [](const TBaseItem* a, const TBaseItem* b) {
    return NameBefore(a->Name, b->Name);
  }));
  EXPECT_GT(mains.size(), kMainPreselected);
  const std::vector<const TBaseItem*> pads = types.PadList();
  EXPECT_GT(pads.size(), kPadPreselected);
  for (const TBaseItem* pad : pads) EXPECT_EQ(pad->GetFootprint(), kOneByOne) << pad->Name;
  EXPECT_NE(types.PadNamed("Perfect Amethyst"), nullptr);
  EXPECT_EQ(types.PadNamed("Cap"), nullptr);
  EXPECT_NE(types.MainNamed("Cap"), nullptr);
  ASSERT_NE(types.Required(), nullptr);
  EXPECT_EQ(types.Required()->Name, "Horadric Cube");
  EXPECT_EQ(types.RequiredCodeText(), "box");
}

// Kept items take the table's size; an ear one cell. A type no walk would list is the
// caller's fault.
TEST(TableTypesTest, KeptItemsTakeTheTablesSize) {
  const TTableTypes& types = TypesOf(96, true);
  EXPECT_EQ(types.KeptSize(ItemType::Letters(ParseLetterCode("xts").value())).Cells,
            MakeFootprint(4, 2));
  EXPECT_EQ(types.KeptSize(ItemType::None()).Cells, kOneByOne);
  EXPECT_TRUE(types.KeptSize(ItemType::None()).Known);
  EXPECT_THROW(types.KeptSize(ItemType::Letters(ParseLetterCode("zzz").value())),
               std::logic_error);
  EXPECT_THROW(types.KeptSize(ItemType::Numeric(308)), std::logic_error);
}

}  // namespace
}  // namespace brimfill
