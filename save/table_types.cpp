/*
 * Makes one shared TBaseItem per row of the game's item table, on demand, and serves filtered
 * views of them for a character of one later version, classic or expansion. A single TEntries
 * holds the entries behind a mutex; each is made on its first lookup and never moved, so the
 * pointers handed out stay valid and compare by address. RowOf relies on this to tell table
 * entries from catalogue ones. TTableTypes::Of keeps one set per file version and expansion flag.
 * Its offered lists, name matches and WhyNotMade all filter rows through Offers, which asks
 * new_item.h's WhyNotMade and, for pads, a 1×1 size.
 */
#include "save/table_types.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "model/names.h"
#include "model/printable.h"
#include "save/new_item.h"

namespace brimfill {
namespace {

// True when the entry of row `r` is named `name` (A–Z folded when `folded`), without making
// it: the row's name, with its code in brackets where several rows share the name.
bool EntryNamed(std::span<const TTypeRow> rows, std::size_t r, std::string_view name,
                bool folded) {
  const auto same = [folded](std::string_view a, std::string_view b) {
    return folded ? SameFolded(a, b) : a == b;
  };
  const TTypeRow& row = rows[r];
  if (name.size() < row.Name().size() || !same(name.substr(0, row.Name().size()), row.Name())) {
    return false;
  }
  // The name must begin with the row's name, and the rest decides. For a shared row "Healing
  // Potion" with code hp3, only "Healing Potion (hp3)" matches; for an unshared row, only the bare
  // name matches.
  if (name.size() == row.Name().size()) return !row.NameShared;
  // When folding, the bracketed code is folded too.
  return row.NameShared &&
         same(name.substr(row.Name().size()), " (" + std::string(row.Code()) + ")");
}

// The entries of the table's rows, one per row, each made on first use: made entries never
// move. The dialog and the command line may ask from one thread or another.
class TEntries {
public:
  const TBaseItem& Of(std::size_t r) {
    // One lock covers both the check and the making, so two threads asking for one row get the
    // same entry.
    const std::lock_guard<std::mutex> held(lock_);
    std::unique_ptr<const TBaseItem>& entry = Slot(r);
    if (!entry) {
      const std::span<const TTypeRow> rows = ItemTypes();
      const TTypeRow& row = rows[r];
      std::string name(row.Name());
      // This is the same bracketed suffix EntryNamed expects for a shared row.
      if (row.NameShared) name += " (" + std::string(row.Code()) + ")";
      const auto code =
          static_cast<std::int32_t>(ParseLetterCode(std::string(row.Code())).value());
      entry = std::make_unique<const TBaseItem>(code, std::move(name), std::uint8_t{0},
                                                row.Height, row.Width);
    }
    return *entry;
  }

  // The entry of row `r` when it has been made; nullptr before.
  const TBaseItem* Made(std::size_t r) {
    const std::lock_guard<std::mutex> held(lock_);
    return Slot(r).get();
  }

private:
  std::unique_ptr<const TBaseItem>& Slot(std::size_t r) {
    // made_ is sized to the table on the first call and not resized after, so the owning pointers
    // stay put. at() throws std::out_of_range for a row past the table.
    if (made_.empty()) made_.resize(ItemTypes().size());
    return made_.at(r);
  }

  std::mutex lock_;
  std::vector<std::unique_ptr<const TBaseItem>> made_;
};

TEntries& Made() {
  // As a function-local static, it is built on first use, and its construction is thread-safe.
  static TEntries entries;
  return entries;
}

// The index of a row of ItemTypes().
std::size_t IndexOf(const TTypeRow& row) {
  // Valid only for a row of ItemTypes() itself: the index is the pointer's distance from the
  // table's start.
  return static_cast<std::size_t>(&row - ItemTypes().data());
}

// The row of a letter code (ItemType::Letters' number); nullptr for a code the table lacks.
const TTypeRow* RowOfCode(std::uint32_t letters) {
  const TTypeRow* row = FindItemType(LetterCodeText(letters));
  // The found row's code is parsed back and must equal `letters`; otherwise the result is nullptr.
  return row != nullptr && ParseLetterCode(std::string(row->Code())) == letters ? row : nullptr;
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
  // Keyed by file version and expansion only. Each set keeps a reference to the `version` it was
  // first made with, so that object must live as long as the program.
  static std::map<std::pair<std::uint32_t, bool>, std::unique_ptr<const TTableTypes>> made;
  const std::lock_guard<std::mutex> held(lock);
  auto& types = made[{version.FileVersion, expansion}];
  if (!types) types = std::make_unique<const TTableTypes>(version, expansion);
  return *types;
}

TTableTypes::TTableTypes(const TLaterVersion& version, bool expansion)
    : version_(version), expansion_(expansion) {}

std::vector<const TBaseItem*> TTableTypes::Entries() {
  std::vector<const TBaseItem*> entries;
  for (std::size_t r = 0; r < ItemTypes().size(); ++r) entries.push_back(&Made().Of(r));
  return entries;
}

const TBaseItem* TTableTypes::EntryOfCode(std::uint32_t letters) {
  const TTypeRow* row = RowOfCode(letters);
  return row != nullptr ? &Made().Of(IndexOf(*row)) : nullptr;
}

const TTypeRow* TTableTypes::RowOf(const TBaseItem& entry) {
  if (!entry.IsLetterEntry()) return nullptr;
  const TTypeRow* row = FindItemType(LetterCodeText(static_cast<std::uint32_t>(entry.Code)));
  // Made() here never creates an entry and compares addresses, so a catalogue entry with the same
  // code gives nullptr.
  return row != nullptr && Made().Made(IndexOf(*row)) == &entry ? row : nullptr;
}

std::vector<const TBaseItem*> TTableTypes::EntriesOfRowName(const std::string& name,
                                                            bool folded) {
  std::vector<const TBaseItem*> named;
  const std::span<const TTypeRow> rows = ItemTypes();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Compares the bare row name, not the bracketed entry name, so "Healing Potion" finds both
    // rows that share it.
    if (folded ? SameFolded(rows[i].Name(), name) : rows[i].Name() == name) {
      named.push_back(&Made().Of(i));
    }
  }
  return named;
}

bool TTableTypes::Offers(std::size_t row, bool pads) const {
  const TTypeRow& type = ItemTypes()[row];
  return (!pads || IsOneByOne(type.Size())) &&
         brimfill::WhyNotMade(type, version_, expansion_).empty();
}

std::vector<const TBaseItem*> TTableTypes::Offered() const {
  std::vector<const TBaseItem*> offered;
  for (std::size_t r = 0; r < ItemTypes().size(); ++r) {
    if (Offers(r, false)) offered.push_back(&Made().Of(r));
  }
  return offered;
}

std::vector<const TBaseItem*> TTableTypes::OfferedPads() const {
  std::vector<const TBaseItem*> pads;
  for (std::size_t r = 0; r < ItemTypes().size(); ++r) {
    if (Offers(r, true)) pads.push_back(&Made().Of(r));
  }
  return pads;
}

std::vector<const TBaseItem*> TTableTypes::OfferedNamed(std::string_view name, bool pads,
                                                        bool folded) const {
  std::vector<const TBaseItem*> named;
  const std::span<const TTypeRow> rows = ItemTypes();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // EntryNamed is tested first, so only rows named `name` reach Offers and only their entries
    // are made.
    if (EntryNamed(rows, r, name, folded) && Offers(r, pads)) named.push_back(&Made().Of(r));
  }
  return named;
}

const TBaseItem* TTableTypes::OfferedOfCode(std::uint32_t letters) const {
  const TTypeRow* row = RowOfCode(letters);
  return row != nullptr && Offers(IndexOf(*row), false) ? &Made().Of(IndexOf(*row)) : nullptr;
}

TNameMatch TTableTypes::MatchOffered(const std::string& raw, bool pads) const {
  // Matching is folded here, unlike MainNamed and PadNamed, which match exactly and take the first
  // offered entry in table order.
  return MatchMadeName(OfferedNamed(raw, pads, true), raw);
}

std::vector<const TBaseItem*> TTableTypes::MainList() const { return OfferedInOrder(Offered()); }

std::vector<const TBaseItem*> TTableTypes::PadList() const { return OfferedInOrder(OfferedPads()); }

const TBaseItem* TTableTypes::MainNamed(const std::string& raw) const {
  const std::vector<const TBaseItem*> named = OfferedNamed(raw, false, false);
  return named.empty() ? nullptr : named.front();
}

const TBaseItem* TTableTypes::PadNamed(const std::string& raw) const {
  const std::vector<const TBaseItem*> named = OfferedNamed(raw, true, false);
  return named.empty() ? nullptr : named.front();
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
  // RowOf cannot be null here, because WhyNotOffered returns words for any entry without a row.
  // Compact rows skip the level check; a non-compact entry at level 0 gets the level message.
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
  // A type of kind None gets a default TKeptSize. A non-letter type, or a letter code the table
  // lacks, throws.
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
  // For example, "an expansion character of " followed by version_.Game.
  return std::string(expansion_ ? "an expansion" : "a classic") + " character of " +
         version_.Game;
}

}  // namespace brimfill
