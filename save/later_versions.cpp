/*
 * Holds one constant row per file version of the two families, built by two constexpr helpers: one
 * for the 87–89 layout and one for the layout from 92 on. FindLaterVersion scans the table
 * linearly. The table is static, so pointers to its rows stay valid for callers.
 */
#include "save/later_versions.h"

namespace brimfill {
namespace {

// 87 and 89: no size or checksum, the name from byte 8, and nothing understood after the
// corpse list.
constexpr TLaterVersion Row108(std::uint32_t version, const char* game) {
  // MercenaryAt 0 marks that no mercenary id is stored, and EndsAtCorpses stops the walk after the
  // corpse list.
  return {.FileVersion = version, .Game = game, .Items = &kItemFields109,
          .Resurrected = false,
          .SizeAndChecksum = false, .NameAt = 8, .StatusAt = 24, .ClassAt = 34, .LevelAt = 36,
          .MercenaryAt = 0, .AttributesAt = 560, .Attributes = TAttributesForm::MaskAndByte,
          .EndsAtCorpses = true, .ExpansionStashRows = 8, .ExpansionStashColumns = 6};
}

// 92 on: the size and checksum, the header as far as the attributes at 765.
constexpr TLaterVersion Row109On(std::uint32_t version, const char* game,
                                 const TItemFields* items, bool resurrected, std::size_t name_at) {
  // From 92 on, only the name offset, item fields and family vary between rows. Version 92 alone
  // uses the plain mask form of attributes, and the Resurrected family gets a 10 × 10 expansion
  // stash instead of 6 × 8.
  return {.FileVersion = version, .Game = game, .Items = items,
          .Resurrected = resurrected,
          .SizeAndChecksum = true, .NameAt = name_at, .StatusAt = 36, .ClassAt = 40,
          .LevelAt = 43, .MercenaryAt = 179, .AttributesAt = 765,
          .Attributes = version == 92 ? TAttributesForm::Mask : TAttributesForm::Packed,
          .EndsAtCorpses = false,
          .ExpansionStashRows = static_cast<std::uint8_t>(resurrected ? 10 : 8),
          .ExpansionStashColumns = static_cast<std::uint8_t>(resurrected ? 10 : 6)};
}

// Kept oldest first, the order LaterVersions promises its callers.
constexpr TLaterVersion kVersions[] = {
    Row108(87, "game version 1.07 and the expansion 1.08"),
    Row108(89, "game version 1.08"),
    Row109On(92, "game version 1.09", &kItemFields109, false, 20),
    Row109On(96, "game version 1.10–1.14d", &kItemFields110, false, 20),
    Row109On(97, "Resurrected 1.0–1.1", &kItemFieldsR10, true, 20),
    Row109On(98, "Resurrected 2.4", &kItemFieldsR24, true, 267),
    Row109On(99, "Resurrected 2.5 and later", &kItemFieldsR25, true, 267),
};

}  // namespace

const TLaterVersion* FindLaterVersion(std::uint32_t file_version) {
  for (const TLaterVersion& v : kVersions) {
    if (v.FileVersion == file_version) return &v;
  }
  return nullptr;
}

std::span<const TLaterVersion> LaterVersions() { return kVersions; }

}  // namespace brimfill
