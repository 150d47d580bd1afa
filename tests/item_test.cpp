/*
 * Tests how TItem builds and reads item images. TItem::Create makes a new item from a TBaseItem, a
 * level and a stamp counter passed by reference, which it advances. The tests check the image
 * bytes, the accessors, which bits a new item may set, and that CreateFromImage gives back any
 * image unchanged. The last test checks that OutsidePlaceOf tells equipped and belt items apart
 * only for images whose FormOf is the standard form.
 */
#include "model/item.h"

#include <gtest/gtest.h>

#include <random>

#include "model/catalogue.h"
#include "testing/fixtures.h"

namespace brimfill {
namespace {

using testing::Hex;

TEST(ItemTest, NewStashItemMatchesTheWorkedImage) {
  const TBaseItem base(308, "Horadric Cube", 0x8C, 1, 1);
  std::int64_t counter = 5;
  // Create stamps the counter's value into the image and then increments it, so 5 becomes 6.
  TItem item = TItem::Create(base, 91, counter);
  item.SetRow(3);
  item.SetColumn(5);
  item.SetLocation(4);
  EXPECT_EQ(Hex(item.GetImage()),
            "4A 4D 10 00 00 00 00 5B 40 13 0C 00 00 18 19 CB 00 28 00 00 00 00 00 00 00 20 00");
  EXPECT_EQ(counter, 6);
  EXPECT_EQ(item.Location(), 4);
  EXPECT_EQ(item.TypeCode(), 308);
  EXPECT_EQ(item.Column(), 5);
  EXPECT_EQ(item.Row(), 3);
}

// Each case's bytes are the stamp field alone. -1 and INT64_MAX give the same bytes because their
// low 63 bits are equal, as do 0 and INT64_MIN. The increment wraps INT64_MAX to INT64_MIN.
TEST(ItemTest, StampTakesTheLow63BitsAndTheCounterWraps) {
  struct Case {
    std::int64_t counter;
    const char* bytes17to25;
    std::int64_t after;
  };
  const Case cases[] = {
      {-1, "F8 FF FF FF FF FF FF FF 03", 0},
      {-2, "F0 FF FF FF FF FF FF FF 03", -1},
      {0, "00 00 00 00 00 00 00 00 00", 1},
      {INT64_MAX, "F8 FF FF FF FF FF FF FF 03", INT64_MIN},
      {INT64_MIN, "00 00 00 00 00 00 00 00 00", INT64_MIN + 1},
      {0xFFFFFFFFLL, "F8 FF FF FF 07 00 00 00 00", 0x100000000LL},
  };
  const TBaseItem base(1, "x", 0, 1, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counter);
    std::int64_t counter = c.counter;
    const ItemImage image = TItem::Create(base, 1, counter).GetImage();
    EXPECT_EQ(Hex(image.data() + 17, 9), c.bytes17to25);
    EXPECT_EQ(counter, c.after);
  }
}

TEST(ItemTest, CodeIsCutToNineBitsAndLevelIsNotClamped) {
  std::int64_t counter = 0;
  // Only nine bits of the code are kept: 820 - 512 = 308.
  EXPECT_EQ(TItem::Create(TBaseItem(820, "", 0, 1, 1), 0, counter).TypeCode(), 308);
  for (int level : {0, 255}) {
    const ItemImage image =
        TItem::Create(TBaseItem(1, "", 0, 1, 1), static_cast<std::uint8_t>(level), counter).GetImage();
    // Byte 7 holds the level exactly as given, so both 0 and 255 are stored unchanged.
    EXPECT_EQ(image[7], level);
  }
}

TEST(ItemTest, NewItemsSetOnlyTheirFields) {
  std::int64_t counter = -1;
  // Code 511, flags 0xFF, level 255 and counter -1 set every bit of their fields, so any stray bit
  // outside the allowed set shows up as set.
  const TItem item = TItem::Create(TBaseItem(511, "", 0xFF, 2, 2), 255, counter);
  // Every named bit a new item may set: signature, flag 20, level, type, bits 81-83,
  // the paired bytes and the stamp. Everything else must be clear.
  TBitDataArray allowed;
  allowed.SetSize(kItemBits);
  allowed.SetBits(0, 16, 0xFFFF);
  allowed.Set(20, true);
  allowed.SetBits(56, 8, 0xFF);
  allowed.SetBits(68, 9, 0x1FF);
  allowed.SetBits(81, 3, 7);
  allowed.SetBits(105, 16, 0xFFFF);
  // 63 bits from bit 139 end at bit 201, inside bytes 17 to 25, the bytes the stamp test checks.
  allowed.SetBits(139, 63, ~0ULL);
  for (std::int32_t bit = 0; bit < kItemBits; ++bit) {
    if (!allowed.Get(bit)) {
      EXPECT_FALSE(item.Get(bit)) << "bit " << bit;
    }
  }
  EXPECT_FALSE(item.Get(27));
  EXPECT_FALSE(item.Get(32));
  EXPECT_FALSE(item.Get(33));
  EXPECT_TRUE(item.Get(20));
  EXPECT_EQ(item.GetBits(81, 3), 6U);
}

TEST(ItemTest, AnyImageComesBackUnchanged) {
  // A fixed seed makes the 500 images the same on every run.
  std::mt19937 random(2026);
  for (int round = 0; round < 500; ++round) {
    ItemImage image;
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    EXPECT_EQ(TItem::CreateFromImage(image).GetImage(), image);
  }
}

// Equipped and belt items are told apart by bits 78 and 79 of the standard form alone; the same
// bits of the other forms hold other fields.
TEST(ItemTest, OnlyTheStandardFormTellsEquippedAndBeltItemsApart) {
  // The lambda takes the image by value and sets bits 78 and 79 in its own copy.
  const auto with_bits = [](testing::Bytes image, std::uint64_t bits) {
    testing::SetBitsIn(image, 78, 2, bits);
    return image;
  };
  struct Case {
    const char* what;
    testing::Bytes image;
    OutsidePlace place;
  };
  const Case cases[] = {
      {"bit 78", with_bits(testing::StandardImage(255, 0, 0, 63), 1), OutsidePlace::Equipped},
      {"bit 79", with_bits(testing::StandardImage(255, 0, 0, 346), 2), OutsidePlace::Belt},
      {"neither", testing::StandardImage(255, 0, 0, 63), OutsidePlace::Outside},
      {"both", with_bits(testing::StandardImage(255, 0, 0, 63), 3), OutsidePlace::Outside},
      {"long form", with_bits(testing::LongImage(255, 0, 0, "rin"), 1), OutsidePlace::Outside},
      {"compact form", with_bits(testing::CompactImage(255, 0, 0, "hp1"), 2),
       OutsidePlace::Outside},
      {"ear", with_bits(testing::EarImage(255, 0, 0), 1), OutsidePlace::Outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // FormOf reads the form from the bytes, and OutsidePlaceOf interprets bits 78 and 79 according
    // to that form.
    EXPECT_EQ(OutsidePlaceOf(FormOf(c.image.data()), c.image.data()), c.place);
  }
}

}  // namespace
}  // namespace brimfill
