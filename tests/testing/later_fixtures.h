#pragma once

// Fixtures for saves of 1.07–1.14d and Resurrected: the real saves of tests/data/saves, item
// images written field by field with the widths spelt out in the test, and saves changed by
// hand. Nothing here uses the format code it helps to test (the checksum is written out again).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fixtures.h"

namespace brimfill::testing {

// A save of tests/data/saves, e.g. "resurrected/Amazon-97.d2s".
Bytes RealSave(const std::string& name);

// One field of an image: `width` bits holding `value`, least significant bit first.
struct Field {
  int width;
  std::uint64_t value;
};
// Bits given in reading order ("01000": first 0, then 1, …), as Resurrected stores a type
// code's characters.
Field ReadOrder(std::string_view bits);

// The fields one after the other from bit 0, padded with 0 to the byte.
Bytes BitImage(const std::vector<Field>& fields);

// The u16 at `at` and the u32 at `at`, and writing them.
unsigned U16At(const Bytes& bytes, std::size_t at);
std::uint32_t U32At(const Bytes& bytes, std::size_t at);
void PutU16At(Bytes& bytes, std::size_t at, unsigned value);
void PutU32At(Bytes& bytes, std::size_t at, std::uint32_t value);

// The checksum of a save of 92 or later: its bytes 12–15 read as 0, s = rotl(s, 1) + byte.
std::uint32_t ChecksumOf(const Bytes& save);
// Writes the size (at 8) and the checksum (at 12) of a save of 92 or later anew.
void Reseal(Bytes& save);

// The save with `items` inserted at byte `at`, the u16 count at `count_at` raised by their
// number, and (`sealed`) the size and checksum written anew.
Bytes WithItemsAt(Bytes save, std::size_t count_at, std::size_t at,
                  const std::vector<Bytes>& items, bool sealed = true);

// A normal Ring in the backpack of a Resurrected 2.5 save (file version 99) with `properties`
// strength properties: 131 + 17 × properties bits, padded to the byte.
Bytes RingOf99(int properties);

// Wilhelm-99 with its list filled to 65,535 items by Rings of 112 properties (255 bytes
// each): 16,708,938 bytes, as large as a save of 16 MiB can be with such items.
Bytes LargestSaveOf99();

}  // namespace brimfill::testing
