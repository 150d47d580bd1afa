#pragma once

// The item types of saves of 1.07–1.14d and Resurrected (data/tables/item-types.tsv): what
// the walk needs to read an item of each type and what a new item of it carries.

#include <cstdint>
#include <span>
#include <string_view>

#include "model/catalogue.h"
#include "save/table_string.h"

namespace brimfill {

enum class TTypeKind : std::uint8_t { Armor, Weapon, Misc };

// The flags of the table's `flags` column: each adds a field to an item of the type.
enum TTypeFlag : std::uint8_t {
  kStackable = 1 << 0,   // a quantity
  kTome = 1 << 1,        // a tome's spell
  kQuest = 1 << 2,       // a quest difficulty
  kCharm = 1 << 3,       // 12 bits of data at normal quality
  kBody = 1 << 4,        // a monster id
  kEar = 1 << 5,
  kRealmShort = 1 << 6,  // realm data of 3 bits rather than the era's long form
};

// One row of the table: constant data the build writes from it (game_tables.h).
struct TTypeRow {
  TTableString CodeText;
  TTableString NameText;
  TTableString GameTypeText;
  TTypeKind Kind = TTypeKind::Misc;
  std::uint8_t Width = 0;
  std::uint8_t Height = 0;
  bool Compact = false;   // new items of the type are simple
  std::uint8_t Flags = 0; // TTypeFlag bits
  std::uint16_t MinDefense = 0;
  std::uint16_t MaxDefense = 0;
  std::uint16_t Durability = 0;  // of a new normal item; 0: it has none
  std::uint16_t MaxStack = 0;
  bool Classic = false;   // the type exists in a classic (non-expansion) game
  bool NameShared = false;  // another row has the same name: its entry adds the code

  // Three letters and digits, as stored without the padding ("cap").
  std::string_view Code() const { return CodeText.View(); }
  // English.
  std::string_view Name() const { return NameText.View(); }
  // The game's item-type code ("helm", "gold").
  std::string_view GameType() const { return GameTypeText.View(); }
  bool Has(TTypeFlag flag) const { return (Flags & flag) != 0; }
  Footprint Size() const { return MakeFootprint(Height, Width); }
};

// Every row, in the table's order.
std::span<const TTypeRow> ItemTypes();

// The row of a code as an item stores it: three or four characters, trailing spaces and NULs
// ignored ("cap ", "cap"). Nothing (nullptr) for a code the table does not hold.
const TTypeRow* FindItemType(std::string_view code);

}  // namespace brimfill
