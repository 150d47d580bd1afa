/*
 * Looks up item-type rows: ItemTypes exposes the generated table, and FindItemType maps a stored
 * code to its row through a key index searched by binary search.
 */
#include "save/type_table.h"

#include <algorithm>

#include "save/game_tables.h"

namespace brimfill {

std::span<const TTypeRow> ItemTypes() { return tables::kItemTypes; }

const TTypeRow* FindItemType(std::string_view code) {
  while (!code.empty() && (code.back() == ' ' || code.back() == '\0')) code.remove_suffix(1);
  if (code.empty() || code.size() > 4) return nullptr;
  const std::uint32_t key = tables::CodeKey(code);
  const std::span<const tables::TCodeKey> keys = tables::kItemTypeKeys;
  // lower_bound needs kItemTypeKeys sorted by Key, and each entry's Row indexes kItemTypes.
  const auto found = std::lower_bound(
      keys.begin(), keys.end(), key,
      [](const tables::TCodeKey& k, std::uint32_t wanted) { return k.Key < wanted; });
  if (found == keys.end() || found->Key != key) return nullptr;
  return &tables::kItemTypes[found->Row];
}

}  // namespace brimfill
