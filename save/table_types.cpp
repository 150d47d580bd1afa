#include "save/table_types.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "model/names.h"
#include "model/printable.h"
#include "save/new_item.h"

namespace brimfill {
namespace {

// The entries of the table's rows, one per row in the same order, named as the lists show
// them: a name that several rows share gets the row's code in brackets.
std::vector<TBaseItem> MakeEntries() {
  const std::span<const TTypeRow> rows = ItemTypes();
  std::map<std::string, int> rows_of_name;
  for (const TTypeRow& row : rows) ++rows_of_name[row.Name];
  std::vector<TBaseItem> entries;
  entries.reserve(rows.size());
  for (const TTypeRow& row : rows) {
    const std::string name =
        rows_of_name[row.Name] > 1 ? row.Name + " (" + row.Code + ")" : row.Name;
    const auto code = static_cast<std::int32_t>(ParseLetterCode(row.Code).value());
    entries.emplace_back(code, name, std::uint8_t{0}, row.Height, row.Width);
  }
  return entries;
}

const std::vector<TBaseItem>& AllEntries() {
  static const std::vector<TBaseItem> entries = MakeEntries();
  return entries;
}

const TBaseItem* FirstNamed(const std::vector<const TBaseItem*>& entries, const std::string& raw) {
  for (const TBaseItem* e : entries) {
    if (e->Name == raw) return e;
  }
  return nullptr;
}

}  // namespace

std::string ItemTableText() {
  return "the game's item table built into the program, " + std::to_string(ItemTypes().size()) +
         " types";
}

const TTableTypes& TTableTypes::Of(const TLaterVersion& version, bool expansion) {
  // Each character's set is made once; the dialog and the command line may ask from one thread
  // or another.
  static std::mutex lock;
  static std::map<std::pair<std::uint32_t, bool>, std::unique_ptr<const TTableTypes>> made;
  const std::lock_guard<std::mutex> held(lock);
  auto& types = made[{version.FileVersion, expansion}];
  if (!types) types = std::make_unique<const TTableTypes>(version, expansion);
  return *types;
}

TTableTypes::TTableTypes(const TLaterVersion& version, bool expansion)
    : version_(version), expansion_(expansion) {
  const std::span<const TTypeRow> rows = ItemTypes();
  const std::vector<TBaseItem>& entries = AllEntries();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!brimfill::WhyNotMade(rows[i], version, expansion).empty()) continue;
    offered_.push_back(&entries[i]);
    if (IsOneByOne(entries[i].GetFootprint())) pads_.push_back(&entries[i]);
  }
}

std::span<const TBaseItem> TTableTypes::Entries() { return AllEntries(); }

const TTypeRow* TTableTypes::RowOf(const TBaseItem& entry) {
  const std::vector<TBaseItem>& entries = AllEntries();
  if (entries.empty() || &entry < entries.data() || &entry >= entries.data() + entries.size()) {
    return nullptr;
  }
  return &ItemTypes()[static_cast<std::size_t>(&entry - entries.data())];
}

std::vector<const TBaseItem*> TTableTypes::EntriesOfRowName(const std::string& name,
                                                            bool folded) {
  std::vector<const TBaseItem*> named;
  const std::span<const TTypeRow> rows = ItemTypes();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (folded ? SameFolded(rows[i].Name, name) : rows[i].Name == name) {
      named.push_back(&AllEntries()[i]);
    }
  }
  return named;
}

const TBaseItem* TTableTypes::OfferedOfCode(std::uint32_t letters) const {
  for (const TBaseItem* e : offered_) {
    if (static_cast<std::uint32_t>(e->Code) == letters) return e;
  }
  return nullptr;
}

std::vector<const TBaseItem*> TTableTypes::MainList() const { return OfferedInOrder(offered_); }

std::vector<const TBaseItem*> TTableTypes::PadList() const { return OfferedInOrder(pads_); }

const TBaseItem* TTableTypes::MainNamed(const std::string& raw) const {
  return FirstNamed(offered_, raw);
}

const TBaseItem* TTableTypes::PadNamed(const std::string& raw) const {
  return FirstNamed(pads_, raw);
}

const TBaseItem* TTableTypes::Required() const { return OfferedOfCode(kRequiredLetters); }

std::string TTableTypes::RequiredCodeText() const { return LetterCodeText(kRequiredLetters); }

std::string TTableTypes::WhyNotOffered(const TBaseItem& entry) const {
  if (const TTypeRow* row = RowOf(entry)) return brimfill::WhyNotMade(*row, version_, expansion_);
  return "new items of a save of " + std::string(version_.Game) +
         " are of the game's item table, not of the catalogue's " + PrintableName(entry.Name);
}

std::string TTableTypes::WhyNotMade(const TBaseItem& entry, std::uint8_t level) const {
  if (std::string why = WhyNotOffered(entry); !why.empty()) return why;
  if (!RowOf(entry)->Compact && (level < 1 || level > kMaxNewItemLevel)) {
    return "an item level of " + std::to_string(level) + ", where new items of these saves " +
           "take 1 to " + std::to_string(kMaxNewItemLevel);
  }
  return "";
}

std::string TTableTypes::WhyNoNewItems() const {
  return brimfill::WhyNoNewItems(version_, expansion_);
}

TKeptSize TTableTypes::KeptSize(const ItemType& type) const {
  if (type.kind == ItemType::Kind::None) return {};
  const TTypeRow* row =
      type.kind == ItemType::Kind::Letters ? FindItemType(LetterCodeText(type.code)) : nullptr;
  if (row == nullptr) throw std::logic_error("a kept item's type is not in the item table");
  TKeptSize size;
  size.Cells = row->Size();
  return size;
}

std::string TTableTypes::TableText() const {
  return "the game's item table for " + CharacterText();
}

std::string TTableTypes::CharacterText() const {
  return std::string(expansion_ ? "an expansion" : "a classic") + " character of " +
         version_.Game;
}

}  // namespace brimfill
