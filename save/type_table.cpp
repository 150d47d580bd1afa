#include "save/type_table.h"

#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "save/table_text.h"

namespace brimfill {
namespace {

// The code as at most four characters without their padding.
std::string_view Trimmed(std::string_view code) {
  while (!code.empty() && (code.back() == ' ' || code.back() == '\0')) code.remove_suffix(1);
  return code;
}

// A code of up to four characters as one number, the first character least significant: the
// walk looks one up for every item.
std::uint32_t Key(std::string_view code) {
  std::uint32_t key = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    key |= std::uint32_t{static_cast<unsigned char>(code[i])} << (8 * i);
  }
  return key;
}

TTypeKind KindOf(const TTableText& table, std::size_t row) {
  const std::string_view kind = table.Cell(row, "kind");
  if (kind == "armor") return TTypeKind::Armor;
  if (kind == "weapon") return TTypeKind::Weapon;
  if (kind == "misc") return TTypeKind::Misc;
  table.Fail(row, "kind \"" + std::string(kind) + "\"");
}

std::uint8_t FlagsOf(const TTableText& table, std::size_t row) {
  static constexpr struct {
    std::string_view name;
    TTypeFlag flag;
  } kNames[] = {{"stackable", kStackable}, {"tome", kTome}, {"quest", kQuest},
                {"charm", kCharm},         {"body", kBody}, {"ear", kEar},
                {"realm_short", kRealmShort}};
  std::uint8_t flags = 0;
  for (const std::string_view part : table.Parts(row, "flags")) {
    bool known = false;
    for (const auto& n : kNames) {
      if (n.name == part) {
        flags = static_cast<std::uint8_t>(flags | n.flag);
        known = true;
      }
    }
    if (!known) table.Fail(row, "flag \"" + std::string(part) + "\"");
  }
  return flags;
}

template <typename T>
T Narrow(const TTableText& table, std::size_t row, std::string_view column) {
  const unsigned value = table.Number(row, column);
  if (value > T(-1)) table.Fail(row, std::string(column) + " is too large");
  return static_cast<T>(value);
}

struct TTypes {
  std::vector<TTypeRow> rows;
  std::unordered_map<std::uint32_t, const TTypeRow*> by_code;
};

TTypes Load() {
  const TTableText table("item-types.tsv", EmbeddedText(embedded::item_types_tsv,
                                                          embedded::item_types_tsv_size));
  TTypes types;
  types.rows.reserve(table.Rows());
  for (std::size_t r = 0; r < table.Rows(); ++r) {
    TTypeRow row;
    row.Code = std::string(table.Cell(r, "code"));
    if (row.Code.empty() || row.Code.size() > 4 || Trimmed(row.Code) != row.Code) {
      table.Fail(r, "code \"" + row.Code + "\"");
    }
    row.Name = std::string(table.Cell(r, "name"));
    row.GameType = std::string(table.Cell(r, "type"));
    row.Kind = KindOf(table, r);
    row.Width = Narrow<std::uint8_t>(table, r, "width");
    row.Height = Narrow<std::uint8_t>(table, r, "height");
    row.Compact = table.Number(r, "compact") != 0;
    row.Flags = FlagsOf(table, r);
    row.MinDefense = Narrow<std::uint16_t>(table, r, "min_defense");
    row.MaxDefense = Narrow<std::uint16_t>(table, r, "max_defense");
    row.Durability = Narrow<std::uint16_t>(table, r, "durability");
    row.MaxStack = Narrow<std::uint16_t>(table, r, "max_stack");
    row.Classic = table.Number(r, "classic") != 0;
    types.rows.push_back(std::move(row));
  }
  for (const TTypeRow& row : types.rows) {
    if (!types.by_code.emplace(Key(row.Code), &row).second) {
      throw std::logic_error("the table item-types.tsv holds the code " + row.Code + " twice");
    }
  }
  return types;
}

const TTypes& Types() {
  static const TTypes types = Load();
  return types;
}

}  // namespace

std::span<const TTypeRow> ItemTypes() { return Types().rows; }

const TTypeRow* FindItemType(std::string_view code) {
  code = Trimmed(code);
  if (code.size() > 4) return nullptr;
  const auto& by_code = Types().by_code;
  const auto found = by_code.find(Key(code));
  return found == by_code.end() ? nullptr : found->second;
}

}  // namespace brimfill
