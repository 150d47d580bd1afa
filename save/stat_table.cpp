/*
 * Returns a property id's row of tables::kStats, or nullptr past its end.
 */
#include "save/stat_table.h"

#include "save/game_tables.h"

namespace brimfill {

const TStatRow* FindStat(unsigned id) {
  return id < tables::kStats.size() ? &tables::kStats[id] : nullptr;
}

}  // namespace brimfill
