#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "model/catalogue_place.h"
#include "platform/file_system.h"

namespace CLI {
class App;
class Option;
}

// The commands of brimfill-cli, one class each: its name, description, options and run.
namespace brimfill::cli {

// What a command runs with.
struct Context {
  std::ostream& out;
  std::ostream& err;
  FileSystem& fs;
  TCatalogueEnvironment places;  // where the catalogue is looked for
  std::istream& in;              // what "-" reads
  std::string backup_folder;     // where backups go that the save's folder cannot take
};

// The path that stands for standard input (and, as an output, standard output).
inline constexpr const char* kStandardStream = "-";

// One command. Setup registers its arguments and options on its own subcommand, each parsed
// once into the command's own values; Run then does the work on them.
class Command {
public:
  Command(const char* name, const char* description) : name_(name), description_(description) {}
  virtual ~Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  const char* Name() const { return name_; }
  const char* Description() const { return description_; }

  // Adds the command's arguments, options, checks and help footer to `app`.
  virtual void Setup(CLI::App& app) = 0;

  // Runs on the parsed values. Returns the exit code: 0, or 1 when a file failed.
  virtual int Run(const Context& c) = 0;

private:
  const char* name_;
  const char* description_;
};

std::unique_ptr<Command> MakeFillCommand();
std::unique_ptr<Command> MakeShowCommand();
std::unique_ptr<Command> MakeRestoreCommand();
std::unique_ptr<Command> MakeCatalogueListCommand();
std::unique_ptr<Command> MakeCatalogueBuildCommand();
std::unique_ptr<Command> MakeCatalogueWhereCommand();

// Writes the line "brimfill-cli: TEXT" to `err` with TEXT made printable (PrintableText):
// every message of the program that is not a result goes through here.
void PrintMessage(std::ostream& err, const std::string& text);
// "brimfill-cli: PATH: MESSAGE", for a file that failed.
void PrintError(const Context& c, const std::string& path, const std::string& message);
// "brimfill-cli: warning: TEXT".
void PrintWarning(const Context& c, const std::string& text);

// Refuses an empty value of `option` as a usage error (expected WHAT, not ""), so that an
// unset variable never means a default.
void RefuseEmptyValue(CLI::Option& option, const std::string& what);

// Adds "--catalogue FILE" to `app`, storing the path in `path`. An empty value is refused
// as a usage error, so that an unset variable never means the default catalogue.
void AddCatalogueOption(CLI::App& app, std::string* path, const std::string& description);

// The catalogue a command reads: `option` (the value of --catalogue, empty when not given),
// else BRIMFILL_CATALOGUE, else the first place of the lookup that has one, else the built-in
// catalogue. Fails as FindCatalogue does when an explicit catalogue is missing.
TCatalogueChoice ChooseCatalogue(const Context& c, const std::string& option);

// Chooses the catalogue as ChooseCatalogue does and loads it into `catalogue`. A catalogue
// found by the lookup that cannot be read fails saying where it was found, then `remedy`
// (e.g. "give another with --catalogue FILE").
TCatalogueChoice LoadCatalogueOf(const Context& c, const std::string& option,
                                 TCatalogue& catalogue, const std::string& remedy);

// True when the catalogue is given explicitly (`option` or BRIMFILL_CATALOGUE), so that it is
// read or the command fails; false when it is looked for.
bool CatalogueGiven(const Context& c, const std::string& option);

// All of standard input (`c.in`) to its end. Throws FileError when it holds more than
// `max_bytes` or cannot be read.
std::vector<std::uint8_t> ReadStandardInput(const Context& c, std::uint64_t max_bytes);

// The number of single-byte insertions, deletions and substitutions that turn `a` into `b`.
std::size_t EditDistance(const std::string& a, const std::string& b);

// `word` as a shell takes it back as one word: as it is when it holds only letters, digits and
// _ . / : @ % + = , -, else in single quotes ('it'\''s'), so that a command shown with it works
// as shown.
std::string ShellWord(const std::string& word);

// A size as columns×rows, e.g. "2×3" for an item two columns wide and three rows high.
std::string SizeText(std::uint8_t width, std::uint8_t height);

}  // namespace brimfill::cli
