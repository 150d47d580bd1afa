/*
 * Implements the three "catalogue" subcommands of brimfill-cli: list prints a catalogue as TSV,
 * build turns a TSV listing into catalogue bytes written to a file, to standard output or to the
 * install place, and where tells which catalogue fill and show would read. Each command's Setup
 * binds its options to fields through CLI11, and Run reads those fields after parsing. A FileError
 * caught in Run becomes a message on stderr and exit code 1. After an install and in where, the
 * warning helpers point out a catalogue that would be read in place of the one named.
 */
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "model/catalogue.h"
#include "model/catalogue_tsv.h"
#include "model/names.h"
#include "model/printable.h"
#include "platform/byte_stream.h"
#include "platform/durable_file.h"
#include "platform/error.h"
#include "save/later_versions.h"
#include "save/table_types.h"
#include "save/versions.h"

namespace brimfill::cli {
namespace {

// Warns when a catalogue beside the program would be read before `installed`, the catalogue
// in the data folders that the user means to use.
void WarnOfShadowing(const Context& c, const std::string& beside, const std::string& installed) {
  // An empty `beside` means no catalogue lies beside the program, so nothing shadows `installed`.
  if (beside.empty()) return;
  PrintWarning(c, "the catalogue beside the program, " + beside + ", comes first, so " +
                      installed + " is not used while it is there");
}

// Warns when the catalogue just written to `installed` is not the one that the programs read
// without --catalogue: BRIMFILL_CATALOGUE names another, or one lies beside the program.
void WarnIfNotRead(const Context& c, const std::string& installed) {
  // Called with no explicit path, so a true result is taken to mean BRIMFILL_CATALOGUE names the
  // catalogue; that check comes first, and the beside-the-program warning is then skipped.
  if (CatalogueGiven(c, std::string())) {
    PrintWarning(c, "BRIMFILL_CATALOGUE is set, so the programs read the catalogue it names, not " +
                        installed);
    return;
  }
  WarnOfShadowing(c, BesideProgramCatalogue(c.places), installed);
}

// Warns of the entries of `entries` (read from `tsv`) whose size has no height or no width,
// naming the first few: such an entry is kept, but no new item of it fits a container, and a
// fill takes a kept item of its type for one of unknown size.
void WarnOfEntriesWithoutArea(const Context& c, const std::string& tsv,
                              const std::vector<TBaseItem>& entries) {
  constexpr std::size_t kNamed = 5;
  std::string named;
  std::size_t count = 0;
  for (const TBaseItem& e : entries) {
    if (!CoversNoCell(e.GetFootprint())) continue;
    // The count is raised before the test, so every entry without area is counted but only the
    // first five are named; with 7 such entries, five are named and " and 2 more" is added.
    if (++count > kNamed) continue;
    named += (count == 1 ? "" : ", ") + std::string("code ") + CodeField(e.Code) + " \"" +
             DecodeName(e.Name) + "\" (" + SizeText(e.Width, e.Height) + ")";
  }
  if (count == 0) return;
  if (count > kNamed) named += " and " + std::to_string(count - kNamed) + " more";
  const std::string them = count == 1 ? "it" : "them";
  PrintWarning(c, tsv + ": " + std::to_string(count) +
                      (count == 1 ? " entry has" : " entries have") +
                      " no height or no width, so no new item of " + them +
                      " fits a container and a fill takes kept items of " + them +
                      " for items of unknown size: " + named);
}

// Makes the folder of `path` and those above it, as mkdir -p does.
void MakeFolderOf(const Context& c, const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  std::error_code error;
  // The error_code overload turns a failure into a FileError below instead of an exception from
  // the filesystem library; a folder that already exists is not an error.
  std::filesystem::create_directories(folder, error);
  if (error) {
    throw FileError("Cannot make the folder " + folder + ": " +
                    MessageForErrno(error.value(), folder, c.fs));
  }
}

class CatalogueListCommand : public Command {
public:
  CatalogueListCommand() : Command("list", "Print a catalogue as TSV.") {}
  void Setup(CLI::App& app) override;
  int Run(const Context& c) override;

private:
  // Empty when FILE is not given, which makes Run list the catalogue that fill and show would
  // choose.
  std::string path_;
};

void CatalogueListCommand::Setup(CLI::App& app) {
  app.footer(
      "Columns: code, height, width, paired, name. Name bytes below 0x20, 0x7F and above,\n"
      "and the backslash are written as \\xNN.\n"
      "Without FILE, lists the catalogue that fill and show read (catalogue where tells\n"
      "which), the built-in one when no catalogue file is found.\n"
      "\n"
      "Examples:\n"
      "  brimfill-cli catalogue list > mine.tsv\n"
      "  brimfill-cli catalogue list Brimfill.dat > listed.tsv");
  app.add_option("FILE", path_,
                 "the catalogue; - for standard input (default: the one fill and show read)")
      ->type_name("");
}

int CatalogueListCommand::Run(const Context& c) {
  TCatalogue catalogue;
  std::string shown = path_;
  try {
    if (path_.empty()) {
      const TCatalogueChoice choice =
          LoadCatalogueOf(c, std::string(), catalogue, "name another as FILE");
      // `shown` names the catalogue in the warnings below: the chosen one's name here, else the
      // path as typed.
      shown = CatalogueName(choice.Place);
    } else {
      // A catalogue to list may come through a pipe, or be standard input.
      catalogue.LoadFromBytes(path_ == kStandardStream
                                  ? ReadStandardInput(c, ReadLimits().MaxBytes)
                                  : ReadWholeFile(c.fs, path_, {.AllowStream = true}),
                              path_);
    }
  } catch (const FileError& e) {
    PrintMessage(c.err, e.what());
    return 1;
  }
  // Written in pieces from the records: a catalogue of millions of entries is never made whole,
  // nor its listing held at once.
  constexpr std::size_t kPiece = 64 * 1024;
  // The header line opens the first piece, so it is written even when the catalogue has no
  // records.
  std::string piece(kCatalogueTsvHeader);
  piece += '\n';
  catalogue.VisitRecords([&](const TEntryView& record) {
    AppendTsvLine(piece, record);
    // A piece is written once it reaches 64 KiB, so it can pass kPiece by up to one line before it
    // goes out.
    if (piece.size() < kPiece) return;
    c.out << piece;
    piece.clear();
  });
  // Writes what is left after the last record; for an empty catalogue this is the header alone.
  c.out << piece;
  const CatalogueExtent extent = catalogue.LoadedExtent();
  // A negative stored count loads no entries, so the listing holds only the header.
  if (extent.StoredCount < 0) {
    PrintWarning(c, shown + ": the entry count " + std::to_string(extent.StoredCount) +
                        " is negative, so no entry loads; a rebuilt catalogue stores 0");
  }
  if (extent.TrailingBytes > 0) {
    PrintWarning(c, shown + ": " + std::to_string(extent.TrailingBytes) +
                        (extent.TrailingBytes == 1 ? " byte after the last entry is"
                                                   : " bytes after the last entry are") +
                        " not listed and would be lost in a rebuilt catalogue");
  }
  // The warnings leave the exit code at 0: the listing itself was written.
  return 0;
}

class CatalogueBuildCommand : public Command {
public:
  CatalogueBuildCommand() : Command("build", "Write a catalogue from a TSV listing.") {}
  void Setup(CLI::App& app) override;
  int Run(const Context& c) override;

private:
  std::string tsv_;
  std::string output_;
  // Set by --install; Setup makes it exclusive with --output and requires one of the two.
  bool install_ = false;
};

void CatalogueBuildCommand::Setup(CLI::App& app) {
  app.footer(
      "The TSV is UTF-8 with \\xNN escapes for raw bytes; names are stored as Windows-1252.\n"
      "A bad line fails with its number and nothing is written.\n"
      "--install writes $XDG_DATA_HOME/brimfill/Brimfill.dat (by default\n"
      "~/.local/share/brimfill/Brimfill.dat), making its folder, where both programs look.\n"
      "\n"
      "Examples:\n"
      "  brimfill-cli catalogue build mine.tsv -o Brimfill.dat\n"
      "  brimfill-cli catalogue build mine.tsv --install\n"
      "  brimfill-cli catalogue list Brimfill.dat | brimfill-cli catalogue build - -o copy.dat");
  app.add_option("TSV", tsv_, "the listing, as catalogue list prints it; - for standard input")
      ->required()
      ->type_name("");
  CLI::Option* output =
      app.add_option("-o,--output", output_, "the catalogue to write; - for standard output")
          ->type_name("FILE");
  CLI::Option* install =
      app.add_flag("--install", install_,
                   "write the catalogue where brimfill and brimfill-cli look for it");
  output->excludes(install);
  app.callback([this] {
    // Runs after parsing; giving neither option raises a RequiredError, which is reported as a
    // usage error.
    if (output_.empty() && !install_) throw CLI::RequiredError("-o,--output or --install");
  });
}

int CatalogueBuildCommand::Run(const Context& c) {
  std::vector<TBaseItem> entries;
  std::vector<std::uint8_t> bytes;
  try {
    // The whole input is read before parsing; a read failure is printed as the FileError's own
    // message, while the parse failures below go through PrintError with the TSV's name.
    bytes = tsv_ == kStandardStream ? ReadStandardInput(c, ReadLimits().MaxBytes)
                                    : ReadWholeFile(c.fs, tsv_, {.AllowStream = true});
  } catch (const FileError& e) {
    PrintMessage(c.err, e.what());
    return 1;
  }
  try {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A bad line throws a FileError, and Run returns before anything is written.
    entries = ParseCatalogueTsv(text);
  } catch (const FileError& e) {
    PrintError(c, tsv_, e.what());
    return 1;
  }
  // Comes before the output branch, so the warning is given for standard output and for files
  // alike.
  WarnOfEntriesWithoutArea(c, tsv_, entries);
  if (output_ == kStandardStream) {
    const std::vector<std::uint8_t> file = CatalogueFileBytes(entries);
    c.out.write(reinterpret_cast<const char*>(file.data()),
                static_cast<std::streamsize>(file.size()));
    // Only a catalogue that reached standard output whole is counted (RunCli reports one that
    // did not); the count goes to stderr, as stdout holds the catalogue alone.
    if (!c.out.flush()) return 1;
    PrintMessage(c.err, "wrote " + std::to_string(entries.size()) +
                            (entries.size() == 1 ? " entry" : " entries") + " to standard output");
    return 0;
  }
  std::string output = output_;
  if (install_) {
    try {
      // --install excludes --output, so the install path takes the place of an empty output_.
      output = CatalogueInstallPath(c.places);
      MakeFolderOf(c, output);
    } catch (const FileError& e) {
      PrintMessage(c.err, e.what());
      return 1;
    }
  }
  try {
    // A new catalogue gets the usual permission bits: 0666 less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    WriteFileAtomically(c.fs, output, CatalogueFileBytes(entries), 0666 & ~mask);
  } catch (const FileError& e) {
    PrintError(c, output, e.what());
    return 1;
  }
  // The path passes through PrintableText before it is written out.
  c.out << "wrote " << entries.size() << (entries.size() == 1 ? " entry" : " entries") << " to "
        << PrintableText(output) << "\n";
  // Only an installed catalogue is checked against the lookup order, since a file named by -o is
  // not looked up by the programs.
  if (install_) WarnIfNotRead(c, output);
  return 0;
}

class CatalogueWhereCommand : public Command {
public:
  CatalogueWhereCommand()
      : Command("where", "Print the catalogue that fill and show would read, and why.") {}
  void Setup(CLI::App& app) override;
  int Run(const Context& c) override;
};

void CatalogueWhereCommand::Setup(CLI::App& app) {
  app.footer(
      "Without --catalogue, fill, show and the dialog read BRIMFILL_CATALOGUE when it is set,\n"
      "else the first Brimfill.dat found beside the program, in $XDG_DATA_HOME/brimfill\n"
      "(by default ~/.local/share/brimfill), then in each folder of $XDG_DATA_DIRS (by default\n"
      "/usr/local/share:/usr/share) + /brimfill, else the catalogue of the game's 1.00–1.06\n"
      "item types built into the program. Prints that catalogue and why it is the one, and\n"
      "the versions whose saves it serves: those of 1.00–1.06. The saves of 1.07–1.14d and\n"
      "Resurrected take the game's item table built into the program, whatever catalogue.\n"
      "\n"
      "Example:\n"
      "  brimfill-cli catalogue where");
}

int CatalogueWhereCommand::Run(const Context& c) {
  TCatalogueChoice choice;
  try {
    // ChooseCatalogue is given no explicit path, so it follows the lookup order that the footer
    // describes.
    choice = ChooseCatalogue(c, std::string());
  } catch (const FileError& e) {
    PrintMessage(c.err, e.what());
    return 1;
  }
  // The catalogue serves the saves of version 71; the item table those of every later one.
  std::vector<std::string> lines = {CatalogueName(choice.Place) + " (" + choice.Place.Reason + ")",
                                    "  serves the saves of " + GameVersionText(kVersion71),
                                    ItemTableText()};
  for (const TLaterVersion& version : LaterVersions()) {
    lines.push_back("  serves the saves of " + GameVersionText(version.FileVersion));
  }
  for (const std::string& line : lines) c.out << PrintableText(line) << "\n";
  // Each catalogue that the chosen one shadows gets a warning that names the chosen path.
  for (const std::string& installed : choice.Shadowed) {
    WarnOfShadowing(c, choice.Place.Path, installed);
  }
  return 0;
}

}  // namespace

// The factories give the CLI fresh commands to register; their classes stay in the unnamed
// namespace.
std::unique_ptr<Command> MakeCatalogueListCommand() {
  return std::make_unique<CatalogueListCommand>();
}

std::unique_ptr<Command> MakeCatalogueBuildCommand() {
  return std::make_unique<CatalogueBuildCommand>();
}

std::unique_ptr<Command> MakeCatalogueWhereCommand() {
  return std::make_unique<CatalogueWhereCommand>();
}

}  // namespace brimfill::cli
