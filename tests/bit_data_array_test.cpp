#include "model/bit_data_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace brimfill {
namespace {

// An array of `size` bits, every byte set to a distinct pattern so that a stray write shows.
TBitDataArray Patterned(std::int32_t size) {
  TBitDataArray a;
  a.SetSize(size);
  for (std::int32_t n = 0; n * 8 + 8 <= size; ++n) a.SetByte(n, static_cast<std::uint8_t>(n * 37 + 11));
  return a;
}

std::vector<bool> BitsOf(const TBitDataArray& a) {
  std::vector<bool> bits;
  for (std::int32_t i = 0; i < a.Size(); ++i) bits.push_back(a.Get(i));
  return bits;
}

TEST(BitDataArrayTest, NewArrayHasNoBitsAndGrownBitsReadZero) {
  TBitDataArray a;
  EXPECT_EQ(a.Size(), 0);
  EXPECT_EQ(a.GetBits(0, 1), 0u);
  a.SetBits(0, 1, 1);  // past the end of an empty array: nothing happens
  EXPECT_EQ(a.Size(), 0);
  a.SetSize(216);
  EXPECT_EQ(a.GetBits(0, 64), 0u);
  EXPECT_EQ(a.GetBits(152, 64), 0u);
}

// Fields that start and end anywhere relative to byte and word boundaries read back what was
// written, and leave every bit outside the field as it was.
TEST(BitDataArrayTest, FieldsAcrossByteAndWordBoundariesKeepTheirNeighbours) {
  struct Case {
    std::int32_t start, count;
    std::uint64_t value;
  };
  const Case cases[] = {
      {0, 1, 1},           {7, 2, 0b11},         {6, 4, 0b1001},        {8, 8, 0xA5},
      {68, 9, 308},        {121, 5, 31},         {126, 2, 3},           {203, 8, 0xFF},
      {60, 8, 0x81},       {63, 2, 0b10},        {56, 64, 0x8000000000000001ULL},
      {139, 63, 0x7FFFFFFFFFFFFFFFULL},          {1, 64, 0xDEADBEEFCAFEF00DULL},
      {208, 8, 0x5A},      {152, 64, 0xFFFFFFFFFFFFFFFFULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << " count " << c.count);
    TBitDataArray a = Patterned(216);
    const std::vector<bool> before = BitsOf(a);
    a.SetBits(c.start, c.count, c.value);
    EXPECT_EQ(a.GetBits(c.start, c.count), c.value);
    const std::vector<bool> after = BitsOf(a);
    for (std::int32_t i = 0; i < 216; ++i) {
      const bool inside = i >= c.start && i < c.start + c.count;
      if (inside) {
        EXPECT_EQ(after[static_cast<std::size_t>(i)], ((c.value >> (i - c.start)) & 1U) != 0)
            << "bit " << i;
      } else {
        EXPECT_EQ(after[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)])
            << "bit " << i;
      }
    }
  }
}

TEST(BitDataArrayTest, BitZeroIsTheLowBitOfByteZero) {
  TBitDataArray a;
  a.SetSize(16);
  a.SetBits(0, 1, 1);
  a.SetBits(8, 1, 1);
  EXPECT_EQ(a.GetByte(0), 0x01);
  EXPECT_EQ(a.GetByte(1), 0x01);
  a.SetBits(4, 8, 0xAB);  // low nibble in byte 0's high half, high nibble in byte 1's low half
  EXPECT_EQ(a.GetByte(0), 0xB1);
  EXPECT_EQ(a.GetByte(1), 0x0A);
}

TEST(BitDataArrayTest, FieldEndingOnTheLastBitIsReadAndWritten) {
  TBitDataArray a = Patterned(216);
  a.SetBits(208, 8, 0xC3);
  EXPECT_EQ(a.GetBits(208, 8), 0xC3u);
  EXPECT_EQ(a.GetByte(26), 0xC3);
  a.SetBits(215, 1, 0);
  EXPECT_EQ(a.GetBits(215, 1), 0u);
}

// A field that runs past the end reads 0 even where its bits inside are set, and a write to it
// changes nothing at all, not even its bits inside the array.
TEST(BitDataArrayTest, FieldPastTheEndReadsZeroAndWritesNothing) {
  struct Case {
    std::int32_t start, count;
  };
  const Case cases[] = {{209, 8}, {215, 2}, {216, 1}, {153, 64}, {300, 8}, {200, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << " count " << c.count);
    TBitDataArray a;
    a.SetSize(216);
    a.SetBits(152, 64, ~std::uint64_t{0});  // every bit of the last 64 set
    EXPECT_EQ(a.GetBits(c.start, c.count), 0u);
    const std::vector<bool> before = BitsOf(a);
    a.SetBits(c.start, c.count, 0);
    EXPECT_EQ(BitsOf(a), before);
  }
  TBitDataArray a = Patterned(216);
  const std::vector<bool> before = BitsOf(a);
  a.SetBits(209, 8, 255);
  EXPECT_EQ(BitsOf(a), before);
  EXPECT_EQ(a.GetByte(27), 0);  // the byte after the last
  a.SetByte(27, 0xFF);
  EXPECT_EQ(BitsOf(a), before);
  EXPECT_EQ(a.Size(), 216);
}

TEST(BitDataArrayTest, OverWideValuesAreCutToTheField) {
  TBitDataArray a = Patterned(216);
  a.SetBits(20, 3, 0xFFF9);  // low three bits 001
  EXPECT_EQ(a.GetBits(20, 3), 1u);
  EXPECT_EQ(a.GetBits(23, 1), (Patterned(216).GetBits(23, 1)));  // the bit after is untouched

  // Writing replaces every bit of the field: 1 then 6 leaves 6.
  a.SetBits(30, 3, 1);
  a.SetBits(30, 3, 6);
  EXPECT_EQ(a.GetBits(30, 3), 6u);

  // 63 bits of an all-ones value: bit 73 keeps its value.
  TBitDataArray b;
  b.SetSize(216);
  b.SetBits(10, 63, ~std::uint64_t{0});
  EXPECT_EQ(b.GetBits(10, 63), 0x7FFFFFFFFFFFFFFFULL);
  EXPECT_EQ(b.GetBits(73, 1), 0u);
  EXPECT_EQ(b.GetBits(9, 1), 0u);
}

TEST(BitDataArrayTest, FortyBitFieldHoldsTwoToTheThirtySecond) {
  TBitDataArray a;
  a.SetSize(216);
  a.SetBits(0, 40, 4294967296ULL);
  EXPECT_EQ(a.GetBits(0, 40), 4294967296ULL);
  for (std::int32_t i = 0; i < 216; ++i) EXPECT_EQ(a.Get(i), i == 32) << "bit " << i;
}

TEST(BitDataArrayTest, CountZeroReadsZeroAndWritesNothing) {
  TBitDataArray a = Patterned(216);
  const std::vector<bool> before = BitsOf(a);
  for (std::int32_t start : {0, 5, 215, 216}) {
    EXPECT_EQ(a.GetBits(start, 0), 0u) << start;
    a.SetBits(start, 0, ~std::uint64_t{0});
  }
  EXPECT_EQ(BitsOf(a), before);
}

TEST(BitDataArrayTest, SetByteThenGetByteForEveryByteAndValue) {
  TBitDataArray a = Patterned(216);
  for (std::int32_t n = 0; n < 27; ++n) {
    for (int b = 0; b < 256; ++b) {
      const std::vector<bool> before = BitsOf(a);
      a.SetByte(n, static_cast<std::uint8_t>(b));
      ASSERT_EQ(a.GetByte(n), b) << "byte " << n;
      const std::vector<bool> after = BitsOf(a);
      for (std::int32_t i = 0; i < 216; ++i) {
        if (i / 8 != n) {
          ASSERT_EQ(after[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)])
              << "byte " << n << " value " << b << " changed bit " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace brimfill
