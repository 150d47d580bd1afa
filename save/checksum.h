#pragma once

// The checksum of a save of 92 or later, stored as a u32 at kChecksumAt: over every byte of the
// file in order, with the checksum's own four bytes read as 0, s = (s rotated left by one bit)
// + byte, modulo 2^32.

#include <cstdint>
#include <initializer_list>
#include <span>

namespace brimfill {

// The checksum of the file made of `pieces` one after the other.
std::uint32_t SaveChecksum(std::initializer_list<std::span<const std::uint8_t>> pieces);
std::uint32_t SaveChecksum(std::span<const std::span<const std::uint8_t>> pieces);

}  // namespace brimfill
