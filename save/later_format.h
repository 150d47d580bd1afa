#pragma once

// The save formats of 1.07–1.14d (file versions 87, 89, 92, 96) and of Resurrected (97, 98,
// 99), one per family, behind TSaveFormat like every format; beside it, the walk, the new item
// and the new file of the family's own types, which its tests and fuzz target drive. A fill
// makes its new items of the game's item table (table_types.h), never of the catalogue.

#include <cstdint>
#include <span>
#include <vector>

#include "save/later_save.h"
#include "save/new_file.h"
#include "save/new_item.h"
#include "save/save_format.h"
#include "save/table_types.h"

namespace brimfill {

class TLaterFormat : public TSaveFormat {
public:
  using TSaveFormat::Encode;
  using TSaveFormat::Layout;
  using TSaveFormat::Parse;

  // Walks the whole save, one it Recognises; a save it cannot read whole (one over 16 MiB
  // among them) comes back with its Refusal.
  virtual TLaterSave Parse(std::span<const std::uint8_t> bytes) const = 0;
  // The image of a new item for the character of `save`, as NewItemImage makes it.
  virtual std::vector<std::uint8_t> Encode(const TLaterSave& save, const TNewItem& item) const = 0;
  // The new file, as LayOutLaterSave lays it out.
  virtual TLaterNewFile Layout(const TLaterSave& save, std::span<const std::uint8_t> bytes,
                               std::span<const std::size_t> dropped,
                               std::span<const std::vector<std::uint8_t>> added) const = 0;
};

// The formats of the two families: 87, 89, 92 and 96; 97, 98 and 99.
const TLaterFormat& Format107();
const TLaterFormat& ResurrectedFormat();

// The item types that serve the save of 1.07–1.14d or Resurrected that `head` begins: the
// game's item table for its version and character (the status byte's expansion bit); nullptr
// for any other file, or when `head` does not reach the status byte.
const TTableTypes* TableTypesOf(std::span<const std::uint8_t> head);
// As many first bytes as TableTypesOf needs of a save of any of these versions.
inline constexpr std::size_t kTableTypesHead = 64;

// The format of the family whose save `head` begins; nullptr for none (no signature, version 71,
// or a version no game of these is known to write).
const TLaterFormat* LaterFormatOf(std::span<const std::uint8_t> head);

// The save walked by its family's format. A file without the signature or of a version neither
// family reads comes back with a Refusal that says so, e.g. "a save of file version 105, which
// Brimfill does not know".
TLaterSave ParseLaterSave(std::span<const std::uint8_t> bytes);

}  // namespace brimfill
