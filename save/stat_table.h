#pragma once

// The widths of the properties in item property lists, and of the attributes in the
// character's attributes section (data/tables/stat-widths.tsv), for each column of the table.

#include <array>
#include <cstdint>
#include <string_view>

#include "save/table_string.h"

namespace brimfill {

// Which of the table's columns gives a property's value width: `old_save_bits` (1.07–1.09),
// `save_bits` (1.10 to Resurrected 2.4) or `save_bits_99` (Resurrected 2.5 on).
enum class TStatColumn : std::uint8_t { Old, Current, Resurrected25 };

// One property id: constant data the build writes from the table (game_tables.h).
struct TStatRow {
  TTableString NameText;
  std::array<std::uint8_t, 3> ValueBits{};  // by TStatColumn; 0: the id is not stored
  std::uint8_t ParamBits = 0;               // the same in every column
  std::uint8_t AttributeBits = 0;           // `csv_bits`: ids 0–15 in the attributes section
  std::uint8_t PartnerCount = 0;            // partners stored right after it, without an id
  std::array<std::uint16_t, 2> Partners{};

  std::string_view Name() const { return NameText.View(); }
  std::uint8_t ValueBitsIn(TStatColumn column) const {
    return ValueBits[static_cast<std::size_t>(column)];
  }
};

// The row of a property id; nullptr for an id past the table's rows (above 360).
const TStatRow* FindStat(unsigned id);

}  // namespace brimfill
