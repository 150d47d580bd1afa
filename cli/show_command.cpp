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
#include "save/version71.h"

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

// "Buckler  2×2", "1×1", or the words for a type the catalogue gives no size for.
std::string EntryText(const TCatalogue& catalogue, const ItemType& type) {
  if (type.kind == ItemType::Kind::None) return "1×1";
  const TBaseItem* entry = EntryOf(catalogue, type);
  if (entry == nullptr) return "(not in the catalogue)  1×1 assumed";
  return PrintableName(entry->Name) + "  " + SizeText(entry->Width, entry->Height);
}

// An item in one of the containers and the letter it is drawn with.
struct Placed {
  char symbol;
  std::size_t item;  // its index in ShownSave::items
  std::size_t container;  // its index in ShownSave::containers
};

// What show finds in one save, before it is printed as text or JSON.
struct ShownSave {
  std::string path;
  bool raw_only = false;  // no save signature: fill takes it only with --raw
  std::vector<TContainer> containers;
  TListedItems items;
  std::vector<std::vector<TListedItem>> socketed;  // per item, the items in its sockets
  std::vector<Placed> placed;
  // Per item, where it is outside the containers; nothing for an item in one.
  std::vector<std::optional<OutsidePlace>> outside;
  std::size_t outside_count = 0;
  std::vector<std::vector<std::string>> grids;  // per container, its rows
  std::vector<std::string> warnings;
  // The types the catalogue gives no size for, in the order first met, with their counts.
  std::vector<std::pair<ItemType, int>> unsized;
};

// Draws each container's grid of `shown`, with the warnings of items that overhang or
// overlap, and counts the types the catalogue gives no size for.
void DrawGrids(ShownSave& shown, const TCatalogue& catalogue) {
  for (std::size_t k = 0; k < shown.containers.size(); ++k) {
    const TContainer& container = shown.containers[k];
    const int rows = container.Rows;
    const int columns = container.Columns;
    std::vector<std::string> cells(static_cast<std::size_t>(rows),
                                   std::string(static_cast<std::size_t>(columns), '.'));
    std::vector<int> owner(static_cast<std::size_t>(rows * columns), -1);
    std::set<std::pair<int, int>> overlaps;
    for (std::size_t i = 0; i < shown.placed.size(); ++i) {
      const Placed& p = shown.placed[i];
      if (p.container != k) continue;
      const TListedItem& item = shown.items[p.item];
      const Footprint size = KeptItemSize(catalogue, item.Type).Cells;
      const int top = item.Row;
      const int left = item.Column;
      bool overhangs = false;
      for (int r = top; r < top + HeightOf(size); ++r) {
        for (int col = left; col < left + WidthOf(size); ++col) {
          if (r >= rows || col >= columns) {
            overhangs = true;
            continue;
          }
          const auto cell = static_cast<std::size_t>(r * columns + col);
          auto& drawn = cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)];
          if (owner[cell] >= 0) {
            overlaps.emplace(owner[cell], static_cast<int>(i));
            drawn = kSharedCell;
          } else {
            owner[cell] = static_cast<int>(i);
            drawn = p.symbol;
          }
        }
      }
      if (overhangs) {
        shown.warnings.push_back(std::string(1, p.symbol) + " runs past the edge of the " +
                                 container.Name + " (row " + std::to_string(top) + ", column " +
                                 std::to_string(left) + ", " +
                                 SizeText(WidthOf(size), HeightOf(size)) + ")");
      }
    }
    for (const auto& [first, second] : overlaps) {
      const char a = shown.placed[static_cast<std::size_t>(first)].symbol;
      const char b = shown.placed[static_cast<std::size_t>(second)].symbol;
      shown.warnings.push_back(std::string(1, a) + " and " + b + " overlap in the " +
                               container.Name + " (" + kSharedCell + " marks the shared cells)");
    }
    shown.grids.push_back(std::move(cells));
  }

  for (const Placed& p : shown.placed) {
    const ItemType& type = shown.items[p.item].Type;
    if (KeptItemSize(catalogue, type).Known) continue;
    auto known = std::find_if(shown.unsized.begin(), shown.unsized.end(),
                              [&](const auto& u) { return u.first == type; });
    if (known == shown.unsized.end()) {
      shown.unsized.emplace_back(type, 1);
    } else {
      ++known->second;
    }
  }
}

// The save given as `path`, whose bytes are `bytes`. A save that cannot be read, or one whose
// list cannot be walked, fails as a fill would; it is never drawn as empty.
ShownSave LookAt(const std::string& path, std::span<const std::uint8_t> bytes,
                 const TCatalogue& catalogue) {
  const TParsedSave save = ParseSave(bytes, {.AllowRaw = true});
  if (save.Refusal) throw FileError(save.Refusal->Reason);
  ShownSave shown;
  shown.path = path;
  shown.raw_only = !save.Format->Signed();
  shown.containers = save.Containers;
  shown.items = save.Items;
  for (std::size_t i = 0; i < shown.items.size(); ++i) {
    const TListedItem& item = shown.items[i];
    shown.socketed.push_back(SocketedItems(bytes, item));
    if (save.ContainerOf(item) == nullptr) {
      shown.outside.push_back(OutsidePlaceOf(item.Form, bytes.data() + item.Offset));
      ++shown.outside_count;
      continue;
    }
    shown.outside.push_back(std::nullopt);
    const std::size_t n = shown.placed.size();
    shown.placed.push_back({n < kSymbolCount ? kSymbols[n] : kMoreSymbol, i, item.Container});
  }
  DrawGrids(shown, catalogue);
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
// outside the containers by type and place, in the order first met, each by its catalogue name
// (else its code) and where it is, as far as its form tells.
std::string OutsideLine(const ShownSave& shown, const TCatalogue& catalogue) {
  struct Group {
    ItemType type;
    OutsidePlace place;
    int count;
  };
  std::vector<Group> groups;
  for (std::size_t i = 0; i < shown.items.size(); ++i) {
    if (!shown.outside[i]) continue;
    const ItemType& type = shown.items[i].Type;
    const auto known = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
      return g.type == type && g.place == *shown.outside[i];
    });
    if (known != groups.end()) {
      ++known->count;
    } else {
      groups.push_back({type, *shown.outside[i], 1});
    }
  }
  std::string text = "outside the containers: ";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    if (i > 0) text += ", ";
    if (g.count > 1) text += std::to_string(g.count) + " × ";
    const TBaseItem* entry = EntryOf(catalogue, g.type);
    text += entry != nullptr ? PrintableName(entry->Name) : CodeText(g.type);
    text += std::string(" (") + OutsidePlaceName(g.place) + ")";
  }
  return text;
}

void PrintShown(std::ostream& out, const ShownSave& shown, const TCatalogue& catalogue) {
  const std::size_t count = shown.items.size();
  out << PrintableText(shown.path) << ": " << count << (count == 1 ? " item" : " items") << ", "
      << shown.placed.size() << " in the containers, " << shown.outside_count << " outside them\n";
  if (shown.raw_only) {
    out << "note: the file has no save signature; fill takes it only with --raw\n";
  }
  for (std::size_t k = 0; k < shown.containers.size(); ++k) {
    const TContainer& container = shown.containers[k];
    out << container.Name << " (" << SizeText(container.Columns, container.Rows) << "):\n";
    for (const std::string& row : shown.grids[k]) out << "  " << row << "\n";
  }
  if (!shown.placed.empty()) out << "items:\n";
  for (const Placed& p : shown.placed) {
    const TListedItem& item = shown.items[p.item];
    out << "  " << p.symbol << "  " << CodeText(item.Type) << "  "
        << EntryText(catalogue, item.Type) << "  " << shown.containers[p.container].Name
        << " row "
        << int{item.Row} << ", column " << int{item.Column} << "\n";
    for (const TListedItem& socketed : shown.socketed[p.item]) {
      out << "       in a socket: " << CodeText(socketed.Type);
      if (const TBaseItem* entry = EntryOf(catalogue, socketed.Type)) {
        out << "  " << PrintableName(entry->Name);
      }
      out << "\n";
    }
  }
  if (shown.outside_count > 0) out << OutsideLine(shown, catalogue) << "\n";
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

// The form, type and catalogue name (null when the catalogue has none) of an item.
nlohmann::json ItemJson(const TListedItem& item, const TCatalogue& catalogue) {
  const TBaseItem* entry = EntryOf(catalogue, item.Type);
  nlohmann::json j = nlohmann::json::object();
  j["form"] = FormName(item.Form);
  j["type"] = TypeJson(item.Type);
  j["name"] = entry != nullptr ? nlohmann::json(PrintableName(entry->Name)) : nlohmann::json();
  return j;
}

nlohmann::json ShownJson(const ShownSave& shown, const TCatalogue& catalogue) {
  nlohmann::json items = nlohmann::json::array();
  for (std::size_t i = 0; i < shown.items.size(); ++i) {
    const TListedItem& item = shown.items[i];
    nlohmann::json j = ItemJson(item, catalogue);
    const auto placed = std::find_if(shown.placed.begin(), shown.placed.end(),
                                     [i](const Placed& p) { return p.item == i; });
    nlohmann::json place = nlohmann::json::object();
    place["container"] = placed != shown.placed.end()
                             ? nlohmann::json(shown.containers[placed->container].Name)
                             : nlohmann::json();
    place["outside"] = shown.outside[i] ? nlohmann::json(OutsidePlaceName(*shown.outside[i]))
                                        : nlohmann::json();
    place["location"] = item.Location;
    place["row"] = item.Row;
    place["column"] = item.Column;
    j["place"] = std::move(place);
    const std::optional<Footprint> size = catalogue.SizeOf(item.Type);
    j["size"] = nlohmann::json();
    if (size) j["size"] = {{"width", WidthOf(*size)}, {"height", HeightOf(*size)}};
    j["symbol"] = nlohmann::json();
    if (placed != shown.placed.end()) j["symbol"] = std::string(1, placed->symbol);
    nlohmann::json socketed = nlohmann::json::array();
    for (const TListedItem& s : shown.socketed[i]) socketed.push_back(ItemJson(s, catalogue));
    j["socketed"] = std::move(socketed);
    items.push_back(std::move(j));
  }
  nlohmann::json grids = nlohmann::json::object();
  for (std::size_t k = 0; k < shown.containers.size(); ++k) {
    grids[shown.containers[k].Name] = shown.grids[k];
  }
  nlohmann::json j = nlohmann::json::object();
  j["path"] = PrintableText(shown.path);
  j["signed"] = !shown.raw_only;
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
