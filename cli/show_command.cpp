#include <cerrno>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "fill/save_file.h"
#include "model/catalogue.h"
#include "model/item.h"
#include "model/names.h"
#include "model/store.h"
#include "platform/error.h"

namespace brimfill::cli {
namespace {

// The real file system, with saves opened for reading only: showing a save never needs to
// write it, and a read-only save can be shown.
class ReadOnlyFiles : public FileSystem {
public:
  explicit ReadOnlyFiles(FileSystem& real) : real_(real) {}
  int Resolve(const std::string& path, std::string* target) override {
    return real_.Resolve(path, target);
  }
  int Open(const std::string& path, OpenMode mode, int* fd) override {
    return real_.Open(path, mode == OpenMode::ReadWrite ? OpenMode::ReadOnly : mode, fd);
  }
  int Stat(int fd, FileInfo* info) override { return real_.Stat(fd, info); }
  int Read(int fd, std::uint64_t offset, void* data, std::size_t size, std::size_t* done) override {
    return real_.Read(fd, offset, data, size, done);
  }
  int Write(int, std::uint64_t, const void*, std::size_t, std::size_t*) override { return EBADF; }
  int Sync(int) override { return EBADF; }
  int Chmod(int, mode_t) override { return EBADF; }
  int Chown(int, uid_t, gid_t) override { return EBADF; }
  int Truncate(int, std::uint64_t) override { return EBADF; }
  int Rename(const std::string&, const std::string&) override { return EROFS; }
  int Remove(const std::string&) override { return EROFS; }
  int Close(int fd) override { return real_.Close(fd); }
  bool FolderExists(const std::string& path) const override { return real_.FolderExists(path); }
  std::string UniqueSuffix() override { return real_.UniqueSuffix(); }

private:
  FileSystem& real_;
};

constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSymbolCount = sizeof kSymbols - 1;
constexpr char kMoreSymbol = '+';
constexpr char kSharedCell = '*';

void ShowSave(const std::string& path, const TCatalogue& catalogue, const Context& c) {
  ReadOnlyFiles files(c.fs);
  TSaveFile save(files);
  save.Open(path);
  save.LocateItemSection();
  const std::vector<TItem> items = save.ReadItems();

  // What fill would say of the file, before anything else.
  const std::optional<TRefusal> refusal = save.CheckSection(true);
  const bool raw_only = !refusal && save.CheckSection(false).has_value();
  save.Close();

  struct Placed {
    char symbol;
    const TItem* item;
    const TContainer* container;
  };
  std::vector<Placed> placed;
  int outside = 0;
  for (const TItem& item : items) {
    const TContainer* container = ContainerAt(item.Location());
    if (container == nullptr) {
      ++outside;
      continue;
    }
    const std::size_t n = placed.size();
    placed.push_back({n < kSymbolCount ? kSymbols[n] : kMoreSymbol, &item, container});
  }

  c.out << path << ": " << items.size() << (items.size() == 1 ? " item" : " items") << ", "
        << placed.size() << " in the containers, " << outside << " outside them\n";
  if (refusal) c.out << "warning: fill refuses this file: " << refusal->Reason << "\n";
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
      const Footprint size = catalogue.FootprintOf(p.item->TypeCode());
      const int top = p.item->Row();
      const int left = p.item->Column();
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

  if (!placed.empty()) c.out << "items:\n";
  for (const Placed& p : placed) {
    const std::uint16_t code = p.item->TypeCode();
    const TBaseItem* entry = catalogue.FirstOfCode(code);
    c.out << "  " << p.symbol << "  code " << code << "  ";
    if (entry != nullptr) {
      c.out << DecodeName(entry->Name) << "  " << SizeText(entry->Width, entry->Height);
    } else {
      c.out << "(not in the catalogue)  1×1 assumed";
    }
    c.out << "  " << p.container->Name << " row " << int{p.item->Row()} << ", column "
          << int{p.item->Column()} << "\n";
  }
  for (const std::string& w : warnings) c.out << w << "\n";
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
                     "the item catalogue, for names and sizes (default: Brimfill.dat beside "
                     "brimfill-cli)");
}

int ShowCommand::Run(const Context& c) {
  TCatalogue catalogue;
  if (!catalogue_.empty()) {
    try {
      catalogue.LoadCatalogue(catalogue_, c.fs);
    } catch (const FileError& e) {
      PrintMessage(c.err, e.what());
      return 1;
    }
  } else {
    const std::string fallback = DefaultCatalogue(c);
    try {
      if (fallback.empty()) throw FileError("cannot find the folder of brimfill-cli");
      catalogue.LoadCatalogue(fallback, c.fs);
    } catch (const FileError& e) {
      PrintWarning(c, std::string(e.what()) +
                          "; names are not shown and every item is taken as 1×1 (give the "
                          "catalogue with --catalogue FILE)");
    }
  }

  bool failed = false;
  bool first = true;
  for (const std::string& path : saves_) {
    try {
      std::ostringstream shown;
      const Context buffered{shown, c.err, c.fs, c.program_folder};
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
