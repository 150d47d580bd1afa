#include "fill/fill.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "fill/save_file.h"
#include "testing/fixtures.h"

namespace brimfill {
namespace {

using testing::Bytes;
using testing::CatalogueOf;
using testing::ImageAt;
using testing::ItemsOf;
using testing::ReadFile;
using testing::SignedSave;
using testing::StampOf;
using testing::TempDir;

struct Placed {
  std::uint8_t location, row, column;
  std::uint16_t code;
  std::int64_t stamp;
  bool operator==(const Placed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Placed& p) {
  return os << "{loc " << int(p.location) << " (" << int(p.row) << "," << int(p.column)
            << ") code " << p.code << " stamp " << p.stamp << "}";
}

Placed Describe(const TItem& item) {
  return {item.Location(), item.Row(), item.Column(), item.TypeCode(), StampOf(item)};
}

TEST(FillTest, WorkedExampleFillsAllThreeContainers) {
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", SignedSave({ImageAt(4, 0, 0, 308)}));
  const TCatalogue catalogue = CatalogueOf({TBaseItem(308, "Cube", 1, 1, 1),
                                            TBaseItem(100, "Big", 2, 2, 2),
                                            TBaseItem(200, "Gem", 3, 1, 1)});
  const std::int64_t s = 1000;
  std::int64_t stamp = s;
  FillOptions options{.SavePath = path,
                      .MainBase = catalogue.BaseItems[1].get(),
                      .PadBase = catalogue.BaseItems[2].get(),
                      .PadEnabled = true,
                      .NextStamp = stamp};
  const FillAccount account = FillContainers(options, catalogue);
  EXPECT_EQ(stamp, s + 30);
  EXPECT_FALSE(account.RequiredMade);
  EXPECT_EQ(account.ItemsWritten, 25);

  // Written order: kept items, then per container its main items, then its pad items.
  // Stamps: backpack main s..s+9 (s+10 rejected), stash main s+11..s+15 (s+16), cube main
  // s+17, s+18 (s+19), backpack pad rejected s+20, stash pad s+21..s+23 (s+24), cube pad s+25..
  std::vector<Placed> expected = {{4, 0, 0, 308, 0}};
  const auto add = [&](std::uint8_t location, std::uint16_t code, std::int64_t first,
                       std::initializer_list<std::pair<int, int>> places) {
    std::int64_t next = first;
    for (auto [r, c] : places) {
      expected.push_back({location, std::uint8_t(r), std::uint8_t(c), code, next++});
    }
  };
  add(0, 100, s, {{0, 0}, {0, 2}, {0, 4}, {0, 6}, {0, 8}, {2, 0}, {2, 2}, {2, 4}, {2, 6}, {2, 8}});
  add(4, 100, s + 11, {{0, 1}, {0, 3}, {2, 0}, {2, 2}, {2, 4}});
  add(4, 200, s + 21, {{0, 5}, {1, 0}, {1, 5}});
  add(3, 100, s + 17, {{0, 0}, {2, 0}});
  add(3, 200, s + 25, {{0, 2}, {1, 2}, {2, 2}, {3, 2}});

  std::vector<Placed> actual;
  for (const TItem& item : ItemsOf(path)) actual.push_back(Describe(item));
  actual[0].stamp = 0;  // the kept item is a fixture without a stamp
  EXPECT_EQ(actual, expected);
}

TEST(FillTest, SecondRunWithTheSameChoicesChangesNoByte) {
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", SignedSave({ImageAt(1, 0, 0, 50)}));
  const TCatalogue catalogue = CatalogueOf({TBaseItem(308, "Cube", 1, 2, 2),
                                            TBaseItem(100, "Big", 2, 2, 1),
                                            TBaseItem(200, "Gem", 3, 1, 1)});
  std::int64_t stamp = -1;
  FillOptions options{.SavePath = path,
                      .MainBase = catalogue.BaseItems[1].get(),
                      .PadBase = catalogue.BaseItems[2].get(),
                      .PadEnabled = true,
                      .NextStamp = stamp};
  FillContainers(options, catalogue);
  const Bytes first = ReadFile(path);
  const std::int64_t after_first = stamp;
  FillContainers(options, catalogue);
  EXPECT_EQ(ReadFile(path), first);
  EXPECT_EQ(stamp, after_first + 6);
}

}  // namespace
}  // namespace brimfill
