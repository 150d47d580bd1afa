#pragma once

// The inputs the benchmarks measure: a 1,000-entry catalogue, a typical save of about 100 items
// and the largest save a fill can still grow (65,459 kept items; the fill adds up to 76).

#include <cstdint>
#include <string>
#include <vector>

#include "save/bare_section.h"
#include "model/catalogue.h"
#include "model/item.h"
#include "platform/coding.h"

namespace brimfill::bench {

using Bytes = std::vector<std::uint8_t>;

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
  Bytes out;
  PutFixed32(out, static_cast<std::uint32_t>(entries));
  for (int i = 0; i < entries; ++i) {
    const int code = i + 1;
    std::string name = code == 1     ? kMainName
                       : code == 2   ? kPadName
                       : code == 308 ? "Horadric Cube"
                                     : "Item type " + std::to_string(code);
    const auto* size = kSizes[code <= 2 || code == 308 ? 0 : i % 10];
    PutFixed32(out, static_cast<std::uint32_t>(code));
    out.push_back(size[0]);
    out.push_back(size[1]);
    out.push_back(static_cast<std::uint8_t>(code * 7));
    PutFixed32(out, static_cast<std::uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
  }
  return out;
}

inline ItemImage Image(std::uint8_t location, std::uint8_t row, std::uint8_t column,
                       std::uint16_t code, int serial) {
  ItemImage image{};
  image[0] = 0x4A;
  image[1] = 0x4D;
  TItem item = TItem::CreateFromImage(image);
  item.SetLocation(location);
  item.SetRow(row);
  item.SetColumn(column);
  item.SetTypeCode(code);
  item.SetStamp(serial);
  return item.GetImage();
}

// A version-71 save: signature, version, header bytes, "JM", the count, the items, the trailer.
// Of `items`, up to 20 lie in the backpack, 12 in the stash and 6 in the cube (1×1, apart);
// the rest are outside the containers. `items` must be 65,535 or fewer.
inline Bytes SaveBytes(int items) {
  Bytes out = {0x55, 0xAA, 0x55, 0xAA, 71, 0, 0, 0};
  // The layout of a real save: the header to 560, the attributes "gf", the skills "if" and 30
  // bytes, then the item list; 765 bytes before it, as a typical character has.
  for (int i = 8; i < 560; ++i) out.push_back(static_cast<std::uint8_t>(i * 31));
  out.push_back('g');
  out.push_back('f');
  for (int i = 0; i < 171; ++i) out.push_back(static_cast<std::uint8_t>(0x80 | (i % 64)));
  out.push_back('i');
  out.push_back('f');
  for (int i = 0; i < 30; ++i) out.push_back(0);
  out.push_back(0x4A);
  out.push_back(0x4D);
  PutFixed16(out, static_cast<std::uint16_t>(items));
  out.reserve(out.size() + static_cast<std::size_t>(items) * 27 + 12);
  const bool small = items < 1000;
  for (int i = 0; i < items; ++i) {
    ItemImage image;
    if (small && i < 20) {
      image = Image(kBackpack, static_cast<std::uint8_t>(i / 5), static_cast<std::uint8_t>(2 * (i % 5)), 1, i);
    } else if (small && i < 32) {
      image = Image(kStash, static_cast<std::uint8_t>((i - 20) / 3), static_cast<std::uint8_t>(2 * ((i - 20) % 3)), 2, i);
    } else if (small && i < 38) {
      image = Image(kCube, static_cast<std::uint8_t>((i - 32) / 2), static_cast<std::uint8_t>(2 * ((i - 32) % 2)), 1, i);
    } else {
      image = Image(1, 0, static_cast<std::uint8_t>(i % 12), static_cast<std::uint16_t>(10 + i % 400), i);
    }
    out.insert(out.end(), image.begin(), image.end());
  }
  out.insert(out.end(), SectionTrailer.begin(), SectionTrailer.end());
  return out;
}

}  // namespace brimfill::bench
