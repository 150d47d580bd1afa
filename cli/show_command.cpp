#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <utility>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "fill/save_file.h"
#include "model/catalogue.h"
#include "model/item.h"
#include "model/item_type.h"
#include "model/names.h"
#include "model/printable.h"
#include "model/store.h"
#include "platform/error.h"
#include "save/save_format.h"
#include "save/versions.h"

namespace brimfill::cli {
namespace {

constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSymbolCount = sizeof kSymbols - 1;
constexpr char kMoreSymbol = '+';
constexpr char kSharedCell = '*';

// "code 20", "code tow", "ear": a type as the legend shows it.
std::string CodeText(const ItemType& type) {
  if (type.kind == ItemType::Kind::None) return TypeCodeText(type);
  return "code " + TypeCodeText(type);
}

// The catalogue's entry for a type, when it has one and the type is not an ear.
const TBaseItem* EntryOf(const TCatalogue& catalogue, const ItemType& type) {
  if (type.kind == ItemType::Kind::None || !catalogue.SizeOf(type)) return nullptr;
  return catalogue.FirstOfCode(static_cast<std::int32_t>(type.code));
}

// An item as show lists it: the listed item, what its save's format tells of it, the items in
// its sockets, and the letter it is drawn with (none outside the containers).
struct ShownItem {
  TListedItem item;
  TItemFacts facts;  // its Socketed are in `socketed`
  std::vector<ShownItem> socketed;
  std::optional<char> symbol;

  const ItemType& Type() const { return item.Type; }
};

// The name of an item's type, made printable: its format's table's, else the catalogue's;
// nothing when neither names it (an ear among them).
std::optional<std::string> NameOf(const TCatalogue& catalogue, const ShownItem& shown) {
  if (shown.facts.Type) return PrintableText(shown.facts.Type->Name);
  if (const TBaseItem* entry = EntryOf(catalogue, shown.Type())) return PrintableName(entry->Name);
  return std::nullopt;
}

// The cells an item covers in its grid: its format's table's size, else the catalogue's as a
// fill takes it.
TKeptSize CellsOf(const TCatalogue& catalogue, const ShownItem& shown) {
  if (shown.facts.Type) return {shown.facts.Type->Size, true, std::nullopt};
  return KeptItemSize(catalogue, shown.Type());
}

// The size given for an item's type; nothing when neither its format nor the catalogue gives one.
std::optional<Footprint> GivenSize(const TCatalogue& catalogue, const ShownItem& shown) {
  if (shown.facts.Type) return shown.facts.Type->Size;
  return catalogue.SizeOf(shown.Type());
}

// "Buckler  2×2", "1×1" for an ear, or the words for a type the catalogue gives no size for.
std::string EntryText(const TCatalogue& catalogue, const ShownItem& shown) {
  const std::optional<std::string> name = NameOf(catalogue, shown);
  const std::optional<Footprint> size = GivenSize(catalogue, shown);
  if (name && size) return *name + "  " + SizeText(WidthOf(*size), HeightOf(*size));
  if (shown.Type().kind == ItemType::Kind::None) return "1×1";
  return "(not in the catalogue)  1×1 assumed";
}

// What show finds in one save, before it is printed as text or JSON.
struct ShownSave {
  std::string path;
  bool raw_only = false;  // no save signature: fill takes it only with --raw
  std::uint32_t file_version = 0;
  std::optional<TCharacter> character;
  std::vector<TContainer> containers;
  std::vector<ShownItem> items;  // the character's list, then the save's other lists
  std::size_t placed = 0;        // how many of them lie in the containers
  std::vector<std::vector<std::string>> grids;  // per container, its rows
  std::vector<std::string> warnings;
  // The types the catalogue gives no size for, in the order first met, with their counts.
  std::vector<std::pair<ItemType, int>> unsized;
};

// One container's cells as they are drawn, with the item that first covered each.
struct Drawing {
  explicit Drawing(const TContainer& container)
      : rows(container.Rows, std::string(container.Columns, '.')),
        owner(static_cast<std::size_t>(container.Rows * container.Columns), -1) {}

  std::vector<std::string> rows;
  std::vector<int> owner;
  std::set<std::pair<int, int>> overlaps;  // the items, by index, that share a cell
};

// Draws item `index` with its letter over the cells of `size` from (top, left); true when some
// of them lie past the container's edge.
bool DrawItem(Drawing& drawing, const TContainer& container, int index, char symbol, int top,
              int left, Footprint size) {
  bool overhangs = false;
  for (int r = top; r < top + HeightOf(size); ++r) {
    for (int col = left; col < left + WidthOf(size); ++col) {
      if (r >= container.Rows || col >= container.Columns) {
        overhangs = true;
        continue;
      }
      const auto cell = static_cast<std::size_t>(r * container.Columns + col);
      char& drawn = drawing.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)];
      if (drawing.owner[cell] >= 0) {
        drawing.overlaps.emplace(drawing.owner[cell], index);
        drawn = kSharedCell;
      } else {
        drawing.owner[cell] = index;
        drawn = symbol;
      }
    }
  }
  return overhangs;
}

// Draws the grid of container `k` of `shown`, with the warnings of items that overhang or
// overlap.
void DrawGrid(ShownSave& shown, std::size_t k, const TCatalogue& catalogue) {
  const TContainer& container = shown.containers[k];
  Drawing drawing(container);
  for (std::size_t i = 0; i < shown.items.size(); ++i) {
    const ShownItem& s = shown.items[i];
    if (!s.symbol || s.item.Container != k) continue;
    const Footprint size = CellsOf(catalogue, s).Cells;
    if (DrawItem(drawing, container, static_cast<int>(i), *s.symbol, s.item.Row, s.item.Column,
                 size)) {
      shown.warnings.push_back(std::string(1, *s.symbol) + " runs past the edge of the " +
                               container.Name + " (row " + std::to_string(s.item.Row) +
                               ", column " + std::to_string(s.item.Column) + ", " +
                               SizeText(WidthOf(size), HeightOf(size)) + ")");
    }
  }
  for (const auto& [first, second] : drawing.overlaps) {
    const char a = *shown.items[static_cast<std::size_t>(first)].symbol;
    const char b = *shown.items[static_cast<std::size_t>(second)].symbol;
    shown.warnings.push_back(std::string(1, a) + " and " + b + " overlap in the " +
                             container.Name + " (" + kSharedCell + " marks the shared cells)");
  }
  shown.grids.push_back(std::move(drawing.rows));
}

// Counts the container items of each type the catalogue gives no size for.
void CountUnsized(ShownSave& shown, const TCatalogue& catalogue) {
  for (const ShownItem& s : shown.items) {
    if (!s.symbol || CellsOf(catalogue, s).Known) continue;
    auto known = std::find_if(shown.unsized.begin(), shown.unsized.end(),
                              [&](const auto& u) { return u.first == s.Type(); });
    if (known == shown.unsized.end()) {
      shown.unsized.emplace_back(s.Type(), 1);
    } else {
      ++known->second;
    }
  }
}

// An item of `save` as show lists it, with the items in its sockets.
ShownItem ShownOf(const TParsedSave& save, std::span<const std::uint8_t> bytes,
                  const TListedItem& item) {
  ShownItem shown{item, save.Format->Describe(save, bytes, item), {}, std::nullopt};
  for (const TListedItem& socketed : shown.facts.Socketed) {
    shown.socketed.push_back(ShownOf(save, bytes, socketed));
  }
  shown.facts.Socketed.clear();
  return shown;
}

// The save given as `path`, whose bytes are `bytes`. A save that cannot be read, or one whose
// list cannot be walked, fails as a fill would; it is never drawn as empty. One read whole
// whose stored size or checksum does not match is drawn, with a warning.
ShownSave LookAt(const std::string& path, std::span<const std::uint8_t> bytes,
                 const TCatalogue& catalogue) {
  const TParsedSave save = ParseSave(bytes, {.AllowRaw = true});
  if (save.Refusal && save.IntegrityProblem.empty()) throw FileError(save.Refusal->Reason);
  ShownSave shown;
  shown.path = path;
  shown.raw_only = !save.Format->Signed();
  shown.file_version = save.FileVersion;
  shown.character = save.Character;
  shown.containers = save.Containers;
  if (!save.IntegrityProblem.empty()) {
    shown.warnings.push_back(save.IntegrityProblem + "; a fill refuses it");
  }
  for (const TListedItems* list : {&save.Items, &save.Others}) {
    for (const TListedItem& item : *list) {
      shown.items.push_back(ShownOf(save, bytes, item));
      if (save.ContainerOf(item) == nullptr) continue;
      shown.items.back().symbol = shown.placed < kSymbolCount ? kSymbols[shown.placed] : kMoreSymbol;
      ++shown.placed;
    }
  }
  for (std::size_t k = 0; k < shown.containers.size(); ++k) DrawGrid(shown, k, catalogue);
  CountUnsized(shown, catalogue);
  return shown;
}

// The save at `file` of `fs`, read as a fill reads it and never written.
ShownSave LookAtFile(const std::string& path, const std::string& file, const TCatalogue& catalogue,
                     FileSystem& fs) {
  // Showing a save never needs to write it, and a read-only save can be shown.
  ReadOnlyFileSystem files(fs);
  TSaveFile save(files);
  save.Open(file, true);
  return LookAt(path, save.FileBytes(), catalogue);
}

// "outside the containers: 4 × Minor Healing Potion (belt), Short Staff (equipped)": the items
// outside the containers by type and place, in the order first met, each by its name (else its
// code) and where it is, as far as its save tells.
std::string OutsideLine(const ShownSave& shown, const TCatalogue& catalogue) {
  struct Group {
    const ShownItem* first;
    int count;
  };
  std::vector<Group> groups;
  for (const ShownItem& s : shown.items) {
    if (s.symbol) continue;
    const auto known = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
      return g.first->Type() == s.Type() && g.first->facts.Outside == s.facts.Outside;
    });
    if (known != groups.end()) {
      ++known->count;
    } else {
      groups.push_back({&s, 1});
    }
  }
  std::string text = "outside the containers: ";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    if (i > 0) text += ", ";
    if (g.count > 1) text += std::to_string(g.count) + " × ";
    text += NameOf(catalogue, *g.first).value_or(CodeText(g.first->Type()));
    text += std::string(" (") + OutsidePlaceName(g.first->facts.Outside) + ")";
  }
  return text;
}

// "character: Agelatus, Sorceress, level 66, expansion; Resurrected 2.4 (file version 98)".
std::string CharacterLine(const ShownSave& shown) {
  const TCharacter& c = *shown.character;
  return "character: " + PrintableText(c.Name) + ", " + c.Class + ", level " +
         std::to_string(c.Level) + (c.Expansion ? ", expansion; " : ", classic; ") +
         GameVersionText(shown.file_version);
}

// "  A  code cap  Cap  2×2  normal  backpack row 1, column 2", then its socketed items.
void PrintItem(std::ostream& out, const ShownSave& shown, const ShownItem& s,
               const TCatalogue& catalogue) {
  out << "  " << *s.symbol << "  " << CodeText(s.Type()) << "  " << EntryText(catalogue, s)
      << "  ";
  if (s.facts.Quality != nullptr) out << s.facts.Quality << "  ";
  out << shown.containers[s.item.Container].Name << " row " << int{s.item.Row} << ", column "
      << int{s.item.Column} << "\n";
  for (const ShownItem& socketed : s.socketed) {
    out << "       in a socket: " << CodeText(socketed.Type());
    if (const std::optional<std::string> name = NameOf(catalogue, socketed)) out << "  " << *name;
    if (socketed.facts.Quality != nullptr) out << "  " << socketed.facts.Quality;
    out << "\n";
  }
}

void PrintShown(std::ostream& out, const ShownSave& shown, const TCatalogue& catalogue) {
  const std::size_t count = shown.items.size();
  out << PrintableText(shown.path) << ": " << count << (count == 1 ? " item" : " items") << ", "
      << shown.placed << " in the containers, " << count - shown.placed << " outside them\n";
  if (shown.character) out << CharacterLine(shown) << "\n";
  if (shown.raw_only) {
    out << "note: the file has no save signature; fill takes it only with --raw\n";
  }
  for (std::size_t k = 0; k < shown.containers.size(); ++k) {
    const TContainer& container = shown.containers[k];
    out << container.Name << " (" << SizeText(container.Columns, container.Rows) << "):\n";
    for (const std::string& row : shown.grids[k]) out << "  " << row << "\n";
  }
  if (shown.placed > 0) out << "items:\n";
  for (const ShownItem& s : shown.items) {
    if (s.symbol) PrintItem(out, shown, s, catalogue);
  }
  if (shown.placed < count) out << OutsideLine(shown, catalogue) << "\n";
  for (const std::string& w : shown.warnings) out << "warning: " << w << "\n";
  if (!shown.unsized.empty()) {
    out << "no size for: ";
    for (std::size_t i = 0; i < shown.unsized.size(); ++i) {
      const ItemType& type = shown.unsized[i].first;
      const int n = shown.unsized[i].second;
      out << (i > 0 ? ", " : "")
          << TypeCodeText(type)
          << " (" << n << (n == 1 ? " item)" : " items)");
    }
    out << "\n";
  }
}

// A type as JSON: the numeric code, the letters as a string, or null for an ear.
nlohmann::json TypeJson(const ItemType& type) {
  switch (type.kind) {
    case ItemType::Kind::Numeric: return type.code;
    case ItemType::Kind::Letters: return LetterCodeText(type.code);
    case ItemType::Kind::None: return nullptr;
  }
  return nullptr;
}

// The form, type, name and quality (null when none is known) of an item.
nlohmann::json ItemJson(const ShownItem& s, const TCatalogue& catalogue) {
  const std::optional<std::string> name = NameOf(catalogue, s);
  nlohmann::json j = nlohmann::json::object();
  j["form"] = s.facts.Form;
  j["type"] = TypeJson(s.Type());
  j["name"] = name ? nlohmann::json(*name) : nlohmann::json();
  j["quality"] = s.facts.Quality != nullptr ? nlohmann::json(s.facts.Quality) : nlohmann::json();
  return j;
}

// An item with its place, size, letter and socketed items as JSON.
nlohmann::json PlacedItemJson(const ShownSave& shown, const ShownItem& s,
                              const TCatalogue& catalogue) {
  nlohmann::json j = ItemJson(s, catalogue);
  nlohmann::json place = nlohmann::json::object();
  place["container"] =
      s.symbol ? nlohmann::json(shown.containers[s.item.Container].Name) : nlohmann::json();
  place["outside"] =
      s.symbol ? nlohmann::json() : nlohmann::json(OutsidePlaceName(s.facts.Outside));
  place["location"] = s.item.Location;
  place["row"] = s.item.Row;
  place["column"] = s.item.Column;
  j["place"] = std::move(place);
  const std::optional<Footprint> size = GivenSize(catalogue, s);
  j["size"] = nlohmann::json();
  if (size) j["size"] = {{"width", WidthOf(*size)}, {"height", HeightOf(*size)}};
  j["symbol"] = s.symbol ? nlohmann::json(std::string(1, *s.symbol)) : nlohmann::json();
  nlohmann::json socketed = nlohmann::json::array();
  for (const ShownItem& child : s.socketed) socketed.push_back(ItemJson(child, catalogue));
  j["socketed"] = std::move(socketed);
  return j;
}

// The character's name (escaped), class, level and whether of the expansion; null when the
// save's format does not read them.
nlohmann::json CharacterJson(const ShownSave& shown) {
  if (!shown.character) return nullptr;
  const TCharacter& c = *shown.character;
  return {{"name", PrintableText(c.Name)},
          {"class", c.Class},
          {"level", c.Level},
          {"expansion", c.Expansion}};
}

nlohmann::json ShownJson(const ShownSave& shown, const TCatalogue& catalogue) {
  nlohmann::json items = nlohmann::json::array();
  for (const ShownItem& s : shown.items) items.push_back(PlacedItemJson(shown, s, catalogue));
  nlohmann::json grids = nlohmann::json::object();
  for (std::size_t k = 0; k < shown.containers.size(); ++k) {
    grids[shown.containers[k].Name] = shown.grids[k];
  }
  nlohmann::json j = nlohmann::json::object();
  j["path"] = PrintableText(shown.path);
  j["signed"] = !shown.raw_only;
  j["game"] = shown.raw_only ? nlohmann::json() : nlohmann::json(GameVersionText(shown.file_version));
  j["character"] = CharacterJson(shown);
  j["items"] = std::move(items);
  j["grids"] = std::move(grids);
  j["warnings"] = shown.warnings;
  return j;
}

class ShowCommand : public Command {
public:
  ShowCommand() : Command("show", "Show the containers of saves as text grids.") {}
  void Setup(CLI::App& app) override;
  int Run(const Context& c) override;

private:
  std::vector<std::string> saves_;
  std::string catalogue_;
  bool json_ = false;
};

void ShowCommand::Setup(CLI::App& app) {
  app.footer(
      "One letter per item; '.' is a free cell, '*' a cell that several items cover.\n"
      "\n"
      "Example:\n"
      "  brimfill-cli show Hero.d2s\n"
      "  brimfill-cli show - < Hero.d2s");
  app.add_option("SAVE", saves_, "save files to show; - for standard input")
      ->required()
      ->type_name("");
  AddCatalogueOption(app, &catalogue_,
                     "the item catalogue, for names and sizes (default: as for fill)");
  app.add_flag("--json", json_, "print one JSON document instead of the grids (see the README)");
}

int ShowCommand::Run(const Context& c) {
  TCatalogue catalogue;
  try {
    LoadChosenCatalogue(catalogue, ChooseCatalogue(c, catalogue_), c.fs);
  } catch (const FileError& e) {
    // A catalogue given explicitly must be read; without one, a catalogue that is missing or
    // damaged leaves the grids without names or sizes.
    if (CatalogueGiven(c, catalogue_)) {
      PrintMessage(c.err, e.what());
      return 1;
    }
    PrintWarning(c, std::string(e.what()) +
                        "; names are not shown and every item is taken as 1×1 (give the "
                        "catalogue with --catalogue FILE)");
  }

  // "-" is read once, however often it is given.
  std::vector<std::uint8_t> input;
  if (std::find(saves_.begin(), saves_.end(), kStandardStream) != saves_.end()) {
    try {
      input = ReadStandardInput(c, kMaxSaveSize);
    } catch (const FileError& e) {
      PrintError(c, kStandardStream, e.what());
      return 1;
    }
  }

  bool failed = false;
  bool first = true;
  nlohmann::json saves = nlohmann::json::array();
  for (const std::string& path : saves_) {
    try {
      const ShownSave shown = path == kStandardStream ? LookAt(path, input, catalogue)
                                                      : LookAtFile(path, path, catalogue, c.fs);
      if (json_) {
        saves.push_back(ShownJson(shown, catalogue));
        continue;
      }
      if (!first) c.out << "\n";
      PrintShown(c.out, shown, catalogue);
      first = false;
    } catch (const FileError& e) {
      PrintError(c, path, e.what());
      nlohmann::json refused = nlohmann::json::object();
      refused["path"] = PrintableText(path);
      refused["error"] = PrintableText(e.what());
      saves.push_back(std::move(refused));
      failed = true;
    }
  }
  if (json_) {
    nlohmann::json document = nlohmann::json::object();
    document["saves"] = std::move(saves);
    c.out << document.dump(2) << "\n";
  }
  return failed ? 1 : 0;
}

}  // namespace

std::unique_ptr<Command> MakeShowCommand() { return std::make_unique<ShowCommand>(); }

}  // namespace brimfill::cli
