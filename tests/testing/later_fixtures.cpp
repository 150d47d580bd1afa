/*
 * Builds byte-level fixtures for the later save formats. It reads real saves from the tests' saves
 * folder, packs fields into least-significant-bit-first streams, and reads and writes
 * little-endian integers. WithItemsAt and LargestSaveOf99 combine these: they splice item images
 * into a save, raise its u16 item count, and call Reseal last. Reseal comes last because the
 * checksum covers every byte of the file, including the size that Reseal writes at byte 8.
 */
#include "testing/later_fixtures.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace brimfill::testing {

Bytes RealSave(const std::string& name) {
  const std::string path = std::string(BRIMFILL_SAVES_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable save throws instead of returning an empty save, so a test cannot pass
  // on no bytes.
  if (!in) throw std::runtime_error("RealSave: cannot open " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Field ReadOrder(std::string_view bits) {
  Field field{static_cast<int>(bits.size()), 0};
  // Character k of the string becomes bit k of the value, so ReadOrder("001101") gives width 6 and
  // value 4 + 8 + 32 = 44.
  for (std::size_t k = 0; k < bits.size(); ++k) {
    if (bits[k] == '1') field.value |= std::uint64_t{1} << k;
  }
  return field;
}

Bytes BitImage(const std::vector<Field>& fields) {
  Bytes out;
  std::size_t bit = 0;
  for (const Field& f : fields) {
    for (int k = 0; k < f.width; ++k, ++bit) {
      // A zero byte is opened each time the running bit reaches a multiple of 8, so 3 + 7 bits
      // make 2 bytes and the unset high bits pad the last one.
      if (bit % 8 == 0) out.push_back(0);
      if ((f.value >> k) & 1U) out.back() = static_cast<std::uint8_t>(out.back() | (1U << (bit % 8)));
    }
  }
  return out;
}

unsigned U16At(const Bytes& bytes, std::size_t at) {
  return static_cast<unsigned>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

std::uint32_t U32At(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(U16At(bytes, at) | (U16At(bytes, at + 2) << 16));
}

void PutU16At(Bytes& bytes, std::size_t at, unsigned value) {
  bytes.at(at) = static_cast<std::uint8_t>(value);
  bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void PutU32At(Bytes& bytes, std::size_t at, std::uint32_t value) {
  PutU16At(bytes, at, value & 0xFFFF);
  PutU16At(bytes, at + 2, value >> 16);
}

std::uint32_t ChecksumOf(const Bytes& save) {
  std::uint32_t s = 0;
  for (std::size_t i = 0; i < save.size(); ++i) {
    // Bytes 12 to 15 hold the checksum itself, so they count as zero and the result does not
    // depend on their old value.
    const std::uint32_t byte = i >= 12 && i < 16 ? 0 : save[i];
    // Rotates left by one, then adds: s = 0x80000000 with a byte of 1 gives 1 + 1 = 2.
    s = ((s << 1) | (s >> 31)) + byte;
  }
  return s;
}

void Reseal(Bytes& save) {
  // The size goes in first because the checksum written next covers bytes 8 to 11.
  PutU32At(save, 8, static_cast<std::uint32_t>(save.size()));
  PutU32At(save, 12, ChecksumOf(save));
}

Bytes WithItemsAt(Bytes save, std::size_t count_at, std::size_t at,
                  const std::vector<Bytes>& items, bool sealed) {
  std::size_t inserted = 0;
  for (const Bytes& item : items) {
    // The running offset keeps the items in the given order, one after another. `count_at` must
    // lie before `at`, or the count would have moved by the time it is raised.
    save.insert(save.begin() + static_cast<std::ptrdiff_t>(at + inserted), item.begin(), item.end());
    inserted += item.size();
  }
  PutU16At(save, count_at, U16At(save, count_at) + static_cast<unsigned>(items.size()));
  if (sealed) Reseal(save);
  return save;
}

Bytes RingOf99(int properties) {
  std::vector<Field> f = {{32, 0x00800010}, {3, 5}, {3, 0}, {4, 0}, {4, 0}, {4, 0}, {3, 1},
                          ReadOrder("11100"), ReadOrder("1111110"), ReadOrder("001101"),
                          ReadOrder("10"),  // "rin "
                          {3, 0}, {32, 0x2545F491}, {7, 30}, {4, 2}, {1, 0}, {1, 0}, {1, 0}};
  // Each property adds 9 + 8 = 17 bits, so 112 properties give 131 + 1904 = 2035 bits, which is
  // 255 bytes.
  for (int p = 0; p < properties; ++p) f.insert(f.end(), {{9, 0}, {8, 40}});
  // These 9 bits follow the properties and are part of the 131 base bits.
  f.push_back({9, 0x1FF});
  return BitImage(f);
}

Bytes LargestSaveOf99() {
  const Bytes base = RealSave("resurrected/Wilhelm-99.d2s");  // 14 items, list ends at 1074
  const Bytes ring = RingOf99(112);
  // 65,535 − 14 Rings take the list from the save's 14 items to the u16 maximum.
  const std::size_t more = 65535 - 14;
  Bytes save(base.begin(), base.begin() + 1074);
  save.reserve(base.size() + more * ring.size());
  for (std::size_t i = 0; i < more; ++i) save.insert(save.end(), ring.begin(), ring.end());
  // The save's bytes after its item list are copied back after the added Rings.
  save.insert(save.end(), base.begin() + 1074, base.end());
  PutU16At(save, 837, 65535);
  Reseal(save);
  return save;
}

}  // namespace brimfill::testing
