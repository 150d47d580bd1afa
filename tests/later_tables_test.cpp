#include <gtest/gtest.h>

#include <string>

#include "save/huffman_code.h"
#include "save/stat_table.h"
#include "save/type_table.h"

namespace brimfill {
namespace {

// The counts and rows the facts give for the three tables.
TEST(LaterTablesTest, TheEmbeddedTablesLoadWhole) {
  EXPECT_EQ(ItemTypes().size(), 659u);
  EXPECT_NE(FindStat(360), nullptr);
  EXPECT_EQ(FindStat(361), nullptr);

  const TTypeRow* cap = FindItemType("cap");
  ASSERT_NE(cap, nullptr);
  EXPECT_EQ(cap->Name(), "Cap");
  EXPECT_EQ(cap->Kind, TTypeKind::Armor);
  EXPECT_EQ(cap->Size(), MakeFootprint(2, 2));
  EXPECT_EQ(cap->MinDefense, 3);
  EXPECT_EQ(cap->MaxDefense, 5);
  EXPECT_EQ(cap->Durability, 12);
  EXPECT_TRUE(cap->Classic);
  EXPECT_FALSE(cap->Compact);

  const TTypeRow* tome = FindItemType("tbk");
  ASSERT_NE(tome, nullptr);
  EXPECT_TRUE(tome->Has(kStackable) && tome->Has(kTome) && tome->Has(kRealmShort));
  EXPECT_FALSE(tome->Has(kQuest));
  EXPECT_EQ(tome->MaxStack, 20);
  EXPECT_EQ(tome->Size(), MakeFootprint(2, 1));  // 1 wide, 2 high

  const TTypeRow* rune = FindItemType("r01");
  ASSERT_NE(rune, nullptr);
  EXPECT_TRUE(rune->Compact);
  EXPECT_EQ(rune->Name(), "El Rune");
  EXPECT_FALSE(FindItemType("amf")->Classic);  // an Amazon javelin of the expansion
  EXPECT_EQ(FindItemType("7cr")->Durability, 0);
}

// The lists show and --main takes a type's name as the player reads it: "Long Sword", never
// with a space at either end, which a player cannot see and does not type.
TEST(LaterTablesTest, TypeNamesHaveNoSpaceAtEitherEnd) {
  for (const TTypeRow& row : ItemTypes()) {
    EXPECT_FALSE(row.Name().empty() || row.Name().front() == ' ' || row.Name().back() == ' ')
        << row.Code() << ": \"" << row.Name() << "\"";
  }
  EXPECT_EQ(FindItemType("lsd")->Name(), "Long Sword");
}

TEST(LaterTablesTest, CodesAreFoundWithOrWithoutTheirPadding) {
  EXPECT_EQ(FindItemType("cap "), FindItemType("cap"));
  EXPECT_EQ(FindItemType(std::string("cap\0", 4)), FindItemType("cap"));
  EXPECT_EQ(FindItemType("zzz "), nullptr);
  EXPECT_EQ(FindItemType(""), nullptr);
  EXPECT_EQ(FindItemType("ca"), nullptr);
}

TEST(LaterTablesTest, StatWidthsDifferByColumnAndCarryPartners) {
  struct Case {
    unsigned id;
    unsigned old_bits, bits, bits_99;
  };
  // The resistances grow to 9 bits in Resurrected 2.5; item_charged_skill is 30 bits in the
  // old column.
  const Case cases[] = {{36, 8, 8, 9}, {39, 8, 8, 9}, {45, 8, 8, 9}, {204, 30, 16, 16},
                        {0, 7, 8, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const TStatRow* stat = FindStat(c.id);
    ASSERT_NE(stat, nullptr);
    EXPECT_EQ(stat->ValueBitsIn(TStatColumn::Old), c.old_bits);
    EXPECT_EQ(stat->ValueBitsIn(TStatColumn::Current), c.bits);
    EXPECT_EQ(stat->ValueBitsIn(TStatColumn::Resurrected25), c.bits_99);
  }
  EXPECT_EQ(FindStat(204)->ParamBits, 16);
  EXPECT_EQ(FindStat(13)->AttributeBits, 32);  // experience
  const TStatRow* cold = FindStat(54);
  ASSERT_EQ(cold->PartnerCount, 2);
  EXPECT_EQ(cold->Partners[0], 55);
  EXPECT_EQ(cold->Partners[1], 56);
  EXPECT_EQ(FindStat(17)->PartnerCount, 1);
  EXPECT_EQ(FindStat(55)->PartnerCount, 0);
}

TEST(LaterTablesTest, TheHuffmanCodeGoesBothWays) {
  // From the worked examples: "t" 01100, "s" 0010, "c" 01000, SPACE 10, in reading order.
  const struct {
    char c;
    const char* bits;
  } known[] = {{'t', "01100"}, {'s', "0010"}, {'c', "01000"}, {' ', "10"}, {'b', "0101"}};
  for (const auto& k : known) {
    SCOPED_TRACE(k.c);
    const std::string bits = k.bits;
    std::uint32_t next = 0x1FF;  // the bits after the code do not matter
    for (std::size_t i = 0; i < bits.size(); ++i) {
      if (bits[i] == '0') next &= ~(1u << i);
    }
    const THuffmanSymbol decoded = DecodeHuffman(next);
    EXPECT_EQ(decoded.Character, k.c);
    EXPECT_EQ(decoded.Length, bits.size());
    const std::optional<THuffmanBits> encoded = EncodeHuffman(k.c);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->Length, bits.size());
    for (std::size_t i = 0; i < bits.size(); ++i) {
      EXPECT_EQ((encoded->Value >> i) & 1U, bits[i] == '1' ? 1U : 0U);
    }
  }
  // Every character of every type code encodes and decodes to itself.
  for (const TTypeRow& type : ItemTypes()) {
    for (const char c : std::string(type.Code()) + " ") {
      const std::optional<THuffmanBits> encoded = EncodeHuffman(c);
      ASSERT_TRUE(encoded) << type.Code();
      const THuffmanSymbol decoded = DecodeHuffman(encoded->Value);
      EXPECT_EQ(decoded.Character, c);
      EXPECT_EQ(decoded.Length, encoded->Length);
    }
  }
  EXPECT_EQ(DecodeHuffman(0b111101000).Character, '\0');  // the 9 bits 000101111 of NUL
  EXPECT_FALSE(EncodeHuffman('A'));
}

}  // namespace
}  // namespace brimfill
