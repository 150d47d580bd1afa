#pragma once

// The inputs the benchmarks measure: a 1,000-entry catalogue, a typical save of about 100 items
// and the largest save a fill can still grow (65,459 kept items; the fill adds up to 76), built
// with the tests' fixtures.

#include <cstdint>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/item.h"
#include "testing/fixtures.h"

namespace brimfill::bench {

using testing::Bytes;

inline constexpr int kCatalogueEntries = 1000;
inline constexpr int kTypicalItems = 100;
inline constexpr int kLargestItems = 65459;
// The catalogue's main and pad types for the fills measured: both 1×1, so a fill adds the most.
inline constexpr char kMainName[] = "Ring";
inline constexpr char kPadName[] = "Amulet";

// Entry i has code i + 1; the sizes cycle through those of real item types. Code 1 is the
// 1×1 "Ring", code 2 the 1×1 "Amulet", code 308 the required 1×1 "Horadric Cube".
inline Bytes CatalogueBytes(int entries = kCatalogueEntries) {
  static constexpr std::uint8_t kSizes[][2] = {{1, 1}, {2, 1}, {3, 1}, {2, 2}, {3, 2},
                                               {4, 2}, {1, 2}, {2, 3}, {1, 1}, {4, 1}};
  std::vector<TBaseItem> list;
  list.reserve(static_cast<std::size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    const int code = i + 1;
    std::string name = code == 1     ? kMainName
                       : code == 2   ? kPadName
                       : code == 308 ? "Horadric Cube"
                                     : "Item type " + std::to_string(code);
    const auto* size = kSizes[code <= 2 || code == 308 ? 0 : i % 10];
    list.emplace_back(code, std::move(name), static_cast<std::uint8_t>(code * 7), size[0], size[1]);
  }
  return CatalogueFileBytes(list);
}

// Item i of a save of many items (`small` false) or of few: the first 20 of few lie in the
// backpack, 12 in the stash and 6 in the cube (1×1, apart); the rest outside the containers.
// Item i has the stamp i.
inline ItemImage ImageOf(int i, bool small) {
  const auto byte = [](int value) { return static_cast<std::uint8_t>(value); };
  TItem item = !small || i >= 38 ? testing::ItemAt(1, 0, byte(i % 12), static_cast<std::uint16_t>(10 + i % 400))
               : i < 20          ? testing::ItemAt(kBackpack, byte(i / 5), byte(2 * (i % 5)), 1)
               : i < 32          ? testing::ItemAt(kStash, byte((i - 20) / 3), byte(2 * ((i - 20) % 3)), 2)
                                 : testing::ItemAt(kCube, byte((i - 32) / 2), byte(2 * ((i - 32) % 2)), 1);
  item.SetStamp(i);
  return item.GetImage();
}

// A version-71 save of `items` items (65,535 or fewer; few below 1,000), with 765 bytes before
// its list, as a typical character has (171 bytes of attributes).
inline Bytes SaveBytes(int items) {
  std::vector<ItemImage> images;
  images.reserve(static_cast<std::size_t>(items));
  for (int i = 0; i < items; ++i) images.push_back(ImageOf(i, items < 1000));
  Bytes header(552);
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<std::uint8_t>((i + 8) * 31);
  return testing::SignedSave(images, {.attributes_size = 171,
                                      .header_bytes = std::move(header),
                                      .skill_bytes = Bytes(30, 0)});
}

}  // namespace brimfill::bench
