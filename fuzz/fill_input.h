#pragma once

// The input of the fill fuzz target, as brimfill_make_corpus writes it and the target reads
// it: byte 0 the flags below, byte 1 the main entry (0 none), byte 2 the pad entry, byte 3 the
// level, byte 4 the setup (low 3 bits) and the errno's index (high 5 bits), byte 5 the call to
// fail (0 none), bytes 6–13 the stamp start, then the save. The entries are the catalogue's,
// or for a save of 1.07–1.14d or Resurrected those its item table offers its character (255: a
// catalogue's entry, which such a save refuses).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/coding.h"

namespace brimfill::fuzzing {

inline constexpr std::uint8_t kKeepBackpack = 0x01;
inline constexpr std::uint8_t kKeepStash = 0x02;
inline constexpr std::uint8_t kKeepCube = 0x04;
inline constexpr std::uint8_t kPad = 0x08;
inline constexpr std::uint8_t kAllowRaw = 0x10;
inline constexpr std::uint8_t kNoCheck = 0x20;  // the fill's unchecked seam
inline constexpr std::uint8_t kBackup = 0x40;
inline constexpr std::uint8_t kDryRun = 0x80;

// Byte 4: the setup in the bits below kErrnoShift, the errno's index from it on.
inline constexpr int kErrnoShift = 3;
inline constexpr std::size_t kStampAt = 6;
inline constexpr std::size_t kFillHeaderSize = 14;  // the bytes before the save

// The input of these options and `save`.
inline std::vector<std::uint8_t> FillInput(std::uint8_t flags, std::uint8_t main,
                                           std::uint8_t pad, std::uint8_t level,
                                           std::uint8_t setup, std::uint8_t fail_at,
                                           std::int64_t stamp,
                                           std::span<const std::uint8_t> save) {
  std::vector<std::uint8_t> out = {flags, main, pad, level, setup, fail_at};
  out.resize(kFillHeaderSize);
  EncodeFixed64(out.data() + kStampAt, static_cast<std::uint64_t>(stamp));
  out.insert(out.end(), save.begin(), save.end());
  return out;
}

}  // namespace brimfill::fuzzing
