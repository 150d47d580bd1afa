#include "save/stat_table.h"

#include <charconv>
#include <vector>

#include "save/table_text.h"

namespace brimfill {
namespace {

std::uint8_t Bits(const TTableText& table, std::size_t row, std::string_view column) {
  const unsigned bits = table.Number(row, column);
  if (bits > 32) table.Fail(row, std::string(column) + " is wider than 32 bits");
  return static_cast<std::uint8_t>(bits);
}

std::vector<TStatRow> Load() {
  const TTableText table("stat-widths.tsv", EmbeddedText(embedded::stat_widths_tsv,
                                                           embedded::stat_widths_tsv_size));
  std::vector<TStatRow> rows(table.Rows());
  for (std::size_t r = 0; r < table.Rows(); ++r) {
    // Ids go by row: the game's own id column has two typos, and this one follows the rows.
    if (table.Number(r, "id") != r) table.Fail(r, "the id is not the row number");
    TStatRow& row = rows[r];
    row.Name = std::string(table.Cell(r, "name"));
    row.ValueBits = {Bits(table, r, "old_save_bits"), Bits(table, r, "save_bits"),
                     Bits(table, r, "save_bits_99")};
    row.ParamBits = Bits(table, r, "param_bits");
    row.AttributeBits = Bits(table, r, "csv_bits");
    for (const std::string_view part : table.Parts(r, "partners")) {
      unsigned id = 0;
      const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), id);
      if (error != std::errc() || end != part.data() + part.size() || id >= table.Rows() ||
          row.PartnerCount == row.Partners.size()) {
        table.Fail(r, "partners \"" + std::string(table.Cell(r, "partners")) + "\"");
      }
      row.Partners[row.PartnerCount++] = static_cast<std::uint16_t>(id);
    }
  }
  return rows;
}

}  // namespace

const TStatRow* FindStat(unsigned id) {
  static const std::vector<TStatRow> rows = Load();
  return id < rows.size() ? &rows[id] : nullptr;
}

}  // namespace brimfill
