#include "platform/bits.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace brimfill {
namespace {

// Sets every third bit, so that a word copied short or to the wrong place shows.
void Pattern(TBits& bits) {
  for (std::int32_t i = 0; i < bits.Size(); ++i) bits.Set(i, i % 3 == 0);
}

bool HasPattern(const TBits& bits, std::int32_t size) {
  if (bits.Size() != size) return false;
  for (std::int32_t i = 0; i < size; ++i) {
    if (bits.Get(i) != (i % 3 == 0)) return false;
  }
  return true;
}

// Sets of more than 256 bits keep their words on the heap: copies, moves, growing and
// shrinking keep every bit, between the inline and heap forms too.
TEST(BitsTest, LargeSetsLiveOnTheHeapAndKeepTheirBits) {
  TBits large(1000);
  Pattern(large);
  EXPECT_EQ(large.GetRun(990, 10), 0b1001001001u);
  ASSERT_TRUE(HasPattern(large, 1000));

  TBits copy(large);
  EXPECT_TRUE(HasPattern(copy, 1000));
  copy.Set(998, true);
  EXPECT_FALSE(large.Get(998));  // a copy has words of its own

  TBits assigned(10);
  assigned = large;
  EXPECT_TRUE(HasPattern(assigned, 1000));
  assigned = assigned;  // self-assignment keeps the bits
  EXPECT_TRUE(HasPattern(assigned, 1000));

  TBits moved(std::move(copy));
  EXPECT_TRUE(moved.Get(998));
  EXPECT_EQ(copy.Size(), 0);  // a moved-from set is empty
  TBits target(300);
  target = std::move(moved);
  EXPECT_TRUE(target.Get(998));
  EXPECT_EQ(target.Size(), 1000);
  EXPECT_EQ(moved.Size(), 0);

  // Growing from inline to heap keeps the bits and adds zeros; shrinking clears what is cut.
  TBits grown(200);
  Pattern(grown);
  grown.SetSize(700);
  for (std::int32_t i = 0; i < 700; ++i) {
    ASSERT_EQ(grown.Get(i), i < 200 && i % 3 == 0) << i;
  }
  large.SetSize(130);
  EXPECT_TRUE(HasPattern(large, 130));
  large.SetSize(1000);
  for (std::int32_t i = 0; i < 1000; ++i) ASSERT_EQ(large.Get(i), i < 130 && i % 3 == 0) << i;

  // Runs and bytes across words of a heap set.
  TBits runs(600);
  runs.SetRun(500, 64, 0x8000000000000001ULL);
  EXPECT_EQ(runs.GetRun(500, 64), 0x8000000000000001ULL);
  EXPECT_TRUE(runs.Get(500));
  EXPECT_TRUE(runs.Get(563));
  EXPECT_FALSE(runs.Get(564));
  std::vector<std::uint8_t> bytes(75);
  for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<std::uint8_t>(b * 7 + 1);
  runs.LoadBytes(bytes.data(), bytes.size());
  std::vector<std::uint8_t> back(75);
  runs.StoreBytes(back.data(), back.size());
  EXPECT_EQ(back, bytes);
}

}  // namespace
}  // namespace brimfill
