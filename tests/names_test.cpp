#include "model/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "testing/fixtures.h"

namespace brimfill {
namespace {

TEST(NamesTest, OfferedNamesBeginWithAnAsciiLetter) {
  struct Case {
    std::string name;
    bool offered;
  };
  const Case cases[] = {
      {"Axe", true},   {"axe", true},     {"Z", true},       {"z", true},
      {"2-Handed", false}, {"", false},   {" Axe", false},   {"_Axe", false},
      {"\xC9p\xE9" "e", false},  // É: a letter, but not A–Z
      {"\x80", false}, {"\xFF", false},   {"@", false},      {"[", false},
      {"`", false},    {"{", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOfferedName(c.name), c.offered) << testing::Hex(c.name);
}

TEST(NamesTest, SameFoldedFoldsOnlyAsciiLetters) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Glass Bead", "glass bead", true}, {"GLASS BEAD", "glass bead", true},
      {"", "", true},                     {"Bead", "Beads", false},
      {"Bead", "Bea", false},             {"[", "{", false},  // 0x5B and 0x7B are no letters
      {"\xC9pee", "\xE9pee", false},      // Windows-1252 letters stay as they are
      {"\xC9pee", "\xC9PEE", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.a) + " / " + k.b);
    EXPECT_EQ(SameFolded(k.a, k.b), k.same);
    EXPECT_EQ(SameFolded(k.a, k.b), FoldedName(k.a) == FoldedName(k.b));
  }
}

TEST(NamesTest, NameOrderFoldsCaseAndBreaksTiesByRawBytes) {
  // Each name comes strictly before the next.
  const std::vector<std::string> order = {
      "A_",       // '_' (0x5F) lies below every folded letter, though above 'B' unfolded
      "AB",
      "AXE",      // equal to "axe" when folded: the raw bytes decide, 'A' < 'a'
      "Axe",
      "axe",
      "Axes",     // a prefix comes first
      "Bow",
      "bow2",
      "Z",
      "\xC9pee",  // bytes above 127 compare unsigned, after every ASCII letter
  };
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_FALSE(NameBefore(order[i], order[i])) << order[i];
    for (std::size_t j = i + 1; j < order.size(); ++j) {
      EXPECT_TRUE(NameBefore(order[i], order[j])) << order[i] << " before " << order[j];
      EXPECT_FALSE(NameBefore(order[j], order[i])) << order[j] << " not before " << order[i];
    }
  }
}

TEST(NamesTest, OfferedInOrderSortsOfferedNamesAndKeepsFileOrderForEqualNames) {
  const TCatalogue catalogue = testing::CatalogueOf({
      TBaseItem(1, "bow", 0, 1, 1),
      TBaseItem(2, "2-Handed", 0, 1, 1),
      TBaseItem(3, "Axe", 0, 2, 1),
      TBaseItem(4, "", 0, 1, 1),
      TBaseItem(5, "Axe", 0, 1, 1),
      TBaseItem(6, "AXE", 0, 1, 1),
      TBaseItem(7, "Axe", 0, 1, 1),
  });
  const auto codes = [](const std::vector<const TBaseItem*>& entries) {
    std::vector<std::int32_t> out;
    for (const TBaseItem* e : entries) out.push_back(e->Code);
    return out;
  };
  EXPECT_EQ(codes(OfferedInOrder(catalogue.BaseItems())), (std::vector<std::int32_t>{6, 3, 5, 7, 1}));
  // The pad list's overload: the same order over the 1×1 entries.
  EXPECT_EQ(codes(OfferedInOrder(catalogue.PadItems())), (std::vector<std::int32_t>{6, 5, 7, 1}));
  // The entries are the catalogue's own objects.
  EXPECT_EQ(OfferedInOrder(catalogue.BaseItems())[0], catalogue.BaseItems()[5]);
}

TEST(NamesTest, EveryByteDecodesToADistinctCharacterAndEncodesBack) {
  std::string all;
  std::set<std::string> decoded;
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string text = DecodeName(one);
    EXPECT_TRUE(decoded.insert(text).second) << "byte " << b << " looks like another";
    EXPECT_EQ(EncodeName(text), one) << "byte " << b;
    all += one;
  }
  EXPECT_EQ(EncodeName(DecodeName(all)), all);
  EXPECT_EQ(EncodeName(""), std::string());
}

TEST(NamesTest, DecodesWindows1252) {
  struct Case {
    std::string raw, utf8;
  };
  const Case cases[] = {
      {"Axe", "Axe"},
      {"\x80", "\xE2\x82\xAC"},     // €
      {"\x8A", "\xC5\xA0"},         // Š
      {"\x99", "\xE2\x84\xA2"},     // ™
      {"\x9F", "\xC5\xB8"},         // Ÿ
      {"\xA0", "\xC2\xA0"},         // no-break space
      {"\xE9p\xE9" "e", "\xC3\xA9p\xC3\xA9" "e"},
      {"\xFF", "\xC3\xBF"},         // ÿ
      // The five bytes Windows-1252 leaves undefined stand for the control characters of
      // the same number.
      {"\x81", "\xC2\x81"}, {"\x8D", "\xC2\x8D"}, {"\x8F", "\xC2\x8F"},
      {"\x90", "\xC2\x90"}, {"\x9D", "\xC2\x9D"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::Hex(DecodeName(c.raw)), testing::Hex(c.utf8)) << testing::Hex(c.raw);
    EXPECT_EQ(EncodeName(c.utf8), c.raw) << testing::Hex(c.utf8);
  }
}

TEST(NamesTest, EncodeRefusesCharactersOutsideWindows1252AndBrokenUtf8) {
  const std::string refused[] = {
      "\xC2\x80",              // U+0080: 0x80 is the euro sign, not this control character
      "\xC4\x80",              // Ā
      "Axe \xE2\x82\xAD",      // ₭
      "\xF0\x9F\x98\x80",      // an emoji
      "\x80",                  // a continuation byte alone
      "\xC3",                  // cut short
      "ab\xE2\x82",            // cut short at the end
      "\xC3(",                 // not followed by a continuation byte
      "\xC0\x80",              // overlong forms
      "\xC1\xBF",
      "\xE0\x80\xA9",
      "\xF0\x80\x80\xA9",
      "\xED\xA0\x80",          // a surrogate
      "\xF8\x88\x80\x80\x80",  // five-byte forms are not UTF-8
      "\xFF",
      "\xFE",
  };
  for (const std::string& text : refused) {
    EXPECT_EQ(EncodeName(text), std::nullopt) << testing::Hex(text);
  }
}

}  // namespace
}  // namespace brimfill
