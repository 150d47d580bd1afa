#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "fill/save_file.h"
#include "model/catalogue.h"
#include "model/item.h"
#include "model/item_type.h"
#include "model/names.h"
#include "model/store.h"
#include "platform/error.h"

namespace brimfill::cli {
namespace {


constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSymbolCount = sizeof kSymbols - 1;
constexpr char kMoreSymbol = '+';
constexpr char kSharedCell = '*';

// "code 20", "code tow", "ear": a type as the legend shows it.
std::string CodeText(const ItemType& type) {
  switch (type.kind) {
    case ItemType::Kind::Numeric: return "code " + std::to_string(type.code);
    case ItemType::Kind::Letters: return "code " + LetterCodeText(type.code);
    case ItemType::Kind::None: return "ear";
  }
  return {};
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
  return DecodeName(entry->Name) + "  " + SizeText(entry->Width, entry->Height);
}

void ShowSave(const std::string& path, const TCatalogue& catalogue, const Context& c) {
  // Showing a save never needs to write it, and a read-only save can be shown.
  ReadOnlyFileSystem files(c.fs);
  TSaveFile save(files);
  save.Open(path, true);
  save.LocateItemSection();
  // A signed save whose list cannot be walked is never drawn as empty: it fails, as a fill would.
  if (const std::optional<TRefusal> refusal = save.CheckSection(true)) {
    throw FileError(refusal->Reason);
  }
  const bool raw_only = save.CheckSection(false).has_value();
  const std::vector<TListedItem> items = save.ReadItems();

  struct Placed {
    char symbol;
    const TListedItem* item;
    const TContainer* container;
  };
  std::vector<Placed> placed;
  int outside = 0;
  for (const TListedItem& item : items) {
    const TContainer* container = ContainerAt(item.Location);
    if (container == nullptr) {
      ++outside;
      continue;
    }
    const std::size_t n = placed.size();
    placed.push_back({n < kSymbolCount ? kSymbols[n] : kMoreSymbol, &item, container});
  }

  c.out << path << ": " << items.size() << (items.size() == 1 ? " item" : " items") << ", "
        << placed.size() << " in the containers, " << outside << " outside them\n";
  if (raw_only) c.out << "note: the file has no save signature; fill takes it only with --raw\n";

  std::vector<std::string> warnings;
  for (const TContainer& container : kContainers) {
    const int rows = container.Rows;
    const int columns = container.Columns;
    std::vector<std::string> cells(static_cast<std::size_t>(rows),
                                   std::string(static_cast<std::size_t>(columns), '.'));
    std::vector<int> owner(static_cast<std::size_t>(rows * columns), -1);
    std::set<std::pair<int, int>> overlaps;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const Placed& p = placed[i];
      if (p.container != &container) continue;
      const Footprint size = catalogue.SizeOf(p.item->Type).value_or(kOneByOne);
      const int top = p.item->Row;
      const int left = p.item->Column;
      bool overhangs = false;
      for (int r = top; r < top + HeightOf(size); ++r) {
        for (int col = left; col < left + WidthOf(size); ++col) {
          if (r >= rows || col >= columns) {
            overhangs = true;
            continue;
          }
          const auto cell = static_cast<std::size_t>(r * columns + col);
          auto& shown = cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)];
          if (owner[cell] >= 0) {
            overlaps.emplace(owner[cell], static_cast<int>(i));
            shown = kSharedCell;
          } else {
            owner[cell] = static_cast<int>(i);
            shown = p.symbol;
          }
        }
      }
      if (overhangs) {
        warnings.push_back(std::string("warning: ") + p.symbol + " runs past the edge of the " +
                           container.Name + " (row " + std::to_string(top) + ", column " +
                           std::to_string(left) + ", " + SizeText(WidthOf(size), HeightOf(size)) +
                           ")");
      }
    }
    for (const auto& [first, second] : overlaps) {
      warnings.push_back(std::string("warning: ") + placed[static_cast<std::size_t>(first)].symbol +
                         " and " + placed[static_cast<std::size_t>(second)].symbol +
                         " overlap in the " + container.Name + " (" + kSharedCell +
                         " marks the shared cells)");
    }
    c.out << container.Name << " (" << SizeText(container.Columns, container.Rows) << "):\n";
    for (const std::string& row : cells) c.out << "  " << row << "\n";
  }

  // The types the catalogue gives no size for, in the order first met, with their counts.
  std::vector<std::pair<ItemType, int>> unsized;
  if (!placed.empty()) c.out << "items:\n";
  for (const Placed& p : placed) {
    const ItemType& type = p.item->Type;
    c.out << "  " << p.symbol << "  " << CodeText(type) << "  " << EntryText(catalogue, type)
          << "  " << p.container->Name << " row " << int{p.item->Row} << ", column "
          << int{p.item->Column} << "\n";
    for (const TListedItem& socketed : save.SocketedItems(*p.item)) {
      c.out << "       in a socket: " << CodeText(socketed.Type);
      if (const TBaseItem* entry = EntryOf(catalogue, socketed.Type)) {
        c.out << "  " << DecodeName(entry->Name);
      }
      c.out << "\n";
    }
    if (catalogue.SizeOf(type)) continue;
    auto known = std::find_if(unsized.begin(), unsized.end(),
                              [&](const auto& u) { return u.first == type; });
    if (known == unsized.end()) {
      unsized.emplace_back(type, 1);
    } else {
      ++known->second;
    }
  }
  for (const std::string& w : warnings) c.out << w << "\n";
  if (!unsized.empty()) {
    c.out << "no size for: ";
    for (std::size_t i = 0; i < unsized.size(); ++i) {
      const ItemType& type = unsized[i].first;
      c.out << (i > 0 ? ", " : "")
            << (type.kind == ItemType::Kind::Letters ? LetterCodeText(type.code)
                                                     : std::to_string(type.code))
            << " (" << unsized[i].second << (unsized[i].second == 1 ? " item)" : " items)");
    }
    c.out << "\n";
  }
}

class ShowCommand : public Command {
public:
  ShowCommand() : Command("show", "Show the containers of saves as text grids.") {}
  void Setup(CLI::App& app) override;
  int Run(const Context& c) override;

private:
  std::vector<std::string> saves_;
  std::string catalogue_;
};

void ShowCommand::Setup(CLI::App& app) {
  app.footer(
      "One letter per item; '.' is a free cell, '*' a cell that several items cover.\n"
      "\n"
      "Example:\n"
      "  brimfill-cli show Hero.d2s --catalogue Brimfill.dat");
  app.add_option("SAVE", saves_, "save files to show")->required()->type_name("");
  AddCatalogueOption(app, &catalogue_,
                     "the item catalogue, for names and sizes (default: as for fill)");
}

int ShowCommand::Run(const Context& c) {
  TCatalogue catalogue;
  try {
    catalogue.LoadCatalogue(ChooseCatalogue(c, catalogue_).Place.Path, c.fs);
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

  bool failed = false;
  bool first = true;
  for (const std::string& path : saves_) {
    try {
      std::ostringstream shown;
      const Context buffered{shown, c.err, c.fs, c.places};
      ShowSave(path, catalogue, buffered);
      if (!first) c.out << "\n";
      c.out << shown.str();
      first = false;
    } catch (const FileError& e) {
      PrintError(c, path, e.what());
      failed = true;
    }
  }
  return failed ? 1 : 0;
}

}  // namespace

std::unique_ptr<Command> MakeShowCommand() { return std::make_unique<ShowCommand>(); }

}  // namespace brimfill::cli
