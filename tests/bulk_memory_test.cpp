// The memory a save, its walked list and the catalogue's entries are held in: large blocks mapped
// on huge-page boundaries, small ones from the heap (from 16 KiB on with their pages made present
// first), all usable to their last byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

#include "platform/bulk_memory.h"

namespace brimfill {
namespace {

TEST(BulkMemoryTest, BlocksOfEverySizeHoldWhatIsWritten) {
  for (std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{16 * 1024 - 1},
                           std::size_t{16 * 1024}, std::size_t{40'000}, kBulkThreshold - 1,
                           kBulkThreshold,
                           std::size_t{2 * 1024 * 1024}, std::size_t{2 * 1024 * 1024 + 1},
                           std::size_t{5'000'000}}) {
    SCOPED_TRACE(size);
    auto* block = static_cast<std::uint8_t*>(AllocateBulk(size));
    for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<std::uint8_t>(i * 7);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += block[i] == static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(sum, size);
    FreeBulk(block, size);
  }
}

// A vector that grows from the heap into a mapped block keeps what it held.
TEST(BulkMemoryTest, GrowingPastTheThresholdKeepsTheContents) {
  TBytes bytes(1000);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  bytes.resize(3 * kBulkThreshold);
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(i));
  bytes[bytes.size() - 1] = 0xAB;
  EXPECT_EQ(bytes.back(), 0xAB);
  bytes.resize(10);
  bytes.shrink_to_fit();
  EXPECT_EQ(bytes[9], 9);
}

}  // namespace
}  // namespace brimfill
