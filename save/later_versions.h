#pragma once

// The file versions of 1.07–1.14d and Resurrected: where each keeps the character's facts and
// what it stores after them. One row per version; the item fields are those of its era.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "save/item_fields.h"
#include "save/versions.h"

namespace brimfill {

// After the signature and the file version (save/versions.h), from 92 on the u32 file size and
// checksum.
inline constexpr std::size_t kStoredSizeAt = 8;
inline constexpr std::size_t kChecksumAt = 12;
// The character's name: 16 bytes padded with NULs.
inline constexpr std::size_t kNameBytes = 16;
// The status byte's expansion bit.
inline constexpr std::uint8_t kStatusExpansion = 0x20;

// How the attributes section ("gf", then the attributes) is laid out: a 16-bit mask of the
// attributes present (87 and 89: then one byte 0) and 4 bytes for each; or from 96 on, a
// 9-bit id and a value of the id's `csv_bits` each, until the id kEndOfList, padded to the byte.
enum class TAttributesForm : std::uint8_t { MaskAndByte, Mask, Packed };
inline constexpr int kAttributeIdBits = 9;

// Each list of a save starts with "JM" and a u16 count; a corpse has 12 bytes before its list,
// the skills section that precedes the character's list is 32 bytes ("if" and 30 more).
inline constexpr std::size_t kListHeaderBytes = 4;
inline constexpr std::size_t kCorpseBytes = 12;
inline constexpr std::size_t kSkillsBytes = 32;

struct TLaterVersion {
  std::uint32_t FileVersion;
  const char* Game;  // as a player knows it: "game version 1.10–1.14d", "Resurrected 2.4"
  const TItemFields* Items;
  bool Resurrected;          // the family of 97–99 (else 87–96)
  bool SizeAndChecksum;      // 92 on
  std::size_t NameAt;        // 16 bytes; 7-bit ASCII, UTF-8 from 98 on
  std::size_t StatusAt;
  std::size_t ClassAt;
  std::size_t LevelAt;
  std::size_t MercenaryAt;   // a u32, 0 when there is no mercenary; 0: not stored (87, 89)
  std::size_t AttributesAt;  // "gf"
  TAttributesForm Attributes;
  // 87 and 89: the walk ends after the corpse list, whose following bytes are not understood
  // and are kept as they are. Later versions end with "jf" and "kf" for an expansion
  // character and at the corpse list for a classic one.
  bool EndsAtCorpses;
  // The stash of an expansion character (a classic one has 6 × 4).
  std::uint8_t ExpansionStashRows;
  std::uint8_t ExpansionStashColumns;
};

// The row of a file version of 1.07–1.14d or Resurrected; nullptr for any other.
const TLaterVersion* FindLaterVersion(std::uint32_t file_version);

// Every row, oldest version first.
std::span<const TLaterVersion> LaterVersions();

}  // namespace brimfill
