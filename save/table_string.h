#pragma once

// A string of the game's tables: where it lies in their one constant text (game_tables.h). The
// rows hold these rather than pointers, which a position-independent program would have to
// relocate, page by page, at every start.

#include <cstdint>
#include <string_view>

namespace brimfill {

namespace tables {
extern const char kText[];
}  // namespace tables

struct TTableString {
  std::uint16_t At = 0;
  std::uint8_t Size = 0;

  std::string_view View() const { return {tables::kText + At, Size}; }
};

}  // namespace brimfill
