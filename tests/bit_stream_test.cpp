/*
 * Tests a bit reader over a byte span and a bit writer into a byte vector, both taking bits least
 * significant first. The reader starts at a given bit, reads and skips fields and aligns to a
 * byte, and Fits says whether a field of that many bits remains before the span's end. The
 * writer's Bytes pads its last byte with zero bits.
 */
#include "save/bit_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace brimfill {
namespace {

TEST(BitStreamTest, FieldsAreReadLeastSignificantBitFirstAcrossBytes) {
  // 0x4D4A "JM", then 0x10: fields of 4, 12 and 4 bits from bit 4 on.
  const std::vector<std::uint8_t> bytes = {0x4A, 0x4D, 0x10};
  // The three bytes form 0x104D4A, so from bit 4 the fields are bits 4–7 (0x4), 8–19 (0x04D) and
  // 20–23 (0x1), which leaves nothing at the end.
  TBitReader reader(bytes, 4);
  EXPECT_EQ(reader.Read(4), 0x4u);
  EXPECT_EQ(reader.Read(12), 0x04Du);
  EXPECT_TRUE(reader.Fits(4));
  EXPECT_FALSE(reader.Fits(5));
  EXPECT_EQ(reader.Read(4), 0x1u);
  EXPECT_TRUE(reader.Fits(0));
  EXPECT_FALSE(reader.Fits(1));

  const std::vector<std::uint8_t> ones = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  TBitReader wide(ones, 7);
  EXPECT_EQ(wide.Read(32), 0xFFFFFFFFu);  // a 32-bit field over five bytes
  EXPECT_EQ(wide.Read(1), 0u);
  wide.AlignToByte();
  EXPECT_EQ(wide.Bit(), 40u);
}

TEST(BitStreamTest, TheReaderNeverReachesPastItsSpan) {
  const std::vector<std::uint8_t> bytes(3, 0xFF);
  // The vector holds a third 0xFF byte, but the reader sees only the 16 bits of its two-byte span.
  TBitReader reader(std::span<const std::uint8_t>(bytes).first(2), 0);
  EXPECT_FALSE(reader.Fits(17));
  reader.Skip(16);
  EXPECT_FALSE(reader.Fits(1));
  TBitReader past(bytes, 100);
  EXPECT_FALSE(past.Fits(0));  // a position past the end fits nothing
}

TEST(BitStreamTest, WrittenFieldsComeOutPaddedWithZero) {
  TBitWriter writer;
  writer.Put(16, 0x4D4A);
  writer.Put(3, 0b101);
  EXPECT_EQ(writer.Bit(), 19);
  EXPECT_EQ(writer.Bytes(), (std::vector<std::uint8_t>{0x4A, 0x4D, 0x05}));
  for (int i = 0; i < 40; ++i) writer.Put(9, 0x1FF);  // past the first words
  const std::vector<std::uint8_t> bytes = writer.Bytes();
  // 19 + 40 × 9 = 379 bits, which round up to 48 bytes; the final Read(5) covers bits 379–383, all
  // padding.
  ASSERT_EQ(bytes.size(), (19u + 360u + 7u) / 8u);
  TBitReader reader(bytes, 19);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(reader.Read(9), 0x1FFu);
  EXPECT_EQ(reader.Read(5), 0u);
  EXPECT_EQ(TBitWriter().Bytes().size(), 0u);
}

}  // namespace
}  // namespace brimfill
