#include <sys/stat.h>

#include <string_view>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/tsv.h"
#include "model/catalogue.h"
#include "model/printable.h"
#include "platform/byte_stream.h"
#include "platform/durable_file.h"
#include "platform/error.h"

namespace brimfill::cli {
namespace {

class CatalogueListCommand : public Command {
public:
  CatalogueListCommand() : Command("list", "Print a catalogue as TSV.") {}
  void Setup(CLI::App& app) override;
  int Run(const Context& c) override;

private:
  std::string path_;
};

void CatalogueListCommand::Setup(CLI::App& app) {
  app.footer(
      "Columns: code, height, width, paired, name. Name bytes below 0x20, 0x7F and above,\n"
      "and the backslash are written as \\xNN.\n"
      "\n"
      "Example:\n"
      "  brimfill-cli catalogue list Brimfill.dat > items.tsv");
  app.add_option("FILE", path_, "the catalogue; - for standard input")->required()->type_name("");
}

int CatalogueListCommand::Run(const Context& c) {
  std::vector<std::uint8_t> bytes;
  TCatalogue catalogue;
  try {
    // A catalogue to list may come through a pipe, or be standard input.
    bytes = path_ == kStandardStream ? ReadStandardInput(c, ReadLimits().MaxBytes)
                                     : ReadWholeFile(c.fs, path_, {.AllowStream = true});
    catalogue.LoadFromBytes(bytes, path_);
  } catch (const FileError& e) {
    PrintMessage(c.err, e.what());
    return 1;
  }
  c.out << CatalogueTsv(catalogue.BaseItems);
  const CatalogueExtent extent = MeasureCatalogue(bytes, catalogue.BaseItems);
  if (extent.StoredCount < 0) {
    PrintWarning(c, path_ + ": the entry count " + std::to_string(extent.StoredCount) +
                        " is negative, so no entry loads; a rebuilt catalogue stores 0");
  }
  if (extent.TrailingBytes > 0) {
    PrintWarning(c, path_ + ": " + std::to_string(extent.TrailingBytes) +
                        (extent.TrailingBytes == 1 ? " byte after the last entry is"
                                                   : " bytes after the last entry are") +
                        " not listed and would be lost in a rebuilt catalogue");
  }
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
};

void CatalogueBuildCommand::Setup(CLI::App& app) {
  app.footer(
      "The TSV is UTF-8 with \\xNN escapes for raw bytes; names are stored as Windows-1252.\n"
      "A bad line fails with its number and nothing is written.\n"
      "\n"
      "Example:\n"
      "  brimfill-cli catalogue build items.tsv -o Brimfill.dat\n"
      "  brimfill-cli catalogue list Brimfill.dat | brimfill-cli catalogue build - -o copy.dat");
  app.add_option("TSV", tsv_, "the listing, as catalogue list prints it; - for standard input")
      ->required()
      ->type_name("");
  app.add_option("-o,--output", output_, "the catalogue to write; - for standard output")
      ->required()
      ->type_name("FILE");
}

int CatalogueBuildCommand::Run(const Context& c) {
  std::vector<TBaseItem> entries;
  std::vector<std::uint8_t> bytes;
  try {
    bytes = tsv_ == kStandardStream ? ReadStandardInput(c, ReadLimits().MaxBytes)
                                    : ReadWholeFile(c.fs, tsv_, {.AllowStream = true});
  } catch (const FileError& e) {
    PrintMessage(c.err, e.what());
    return 1;
  }
  try {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    entries = ParseCatalogueTsv(text);
  } catch (const FileError& e) {
    PrintError(c, tsv_, e.what());
    return 1;
  }
  if (output_ == kStandardStream) {
    const std::vector<std::uint8_t> file = CatalogueFileBytes(entries);
    c.out.write(reinterpret_cast<const char*>(file.data()),
                static_cast<std::streamsize>(file.size()));
    // The count goes to stderr: stdout holds the catalogue alone.
    PrintMessage(c.err, "wrote " + std::to_string(entries.size()) +
                            (entries.size() == 1 ? " entry" : " entries") + " to standard output");
    return 0;
  }
  try {
    // A new catalogue gets the usual permission bits: 0666 less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    WriteFileAtomically(c.fs, output_, CatalogueFileBytes(entries), 0666 & ~mask);
  } catch (const FileError& e) {
    PrintError(c, output_, e.what());
    return 1;
  }
  c.out << "wrote " << entries.size() << (entries.size() == 1 ? " entry" : " entries") << " to "
        << PrintableText(output_) << "\n";
  return 0;
}

}  // namespace

std::unique_ptr<Command> MakeCatalogueListCommand() {
  return std::make_unique<CatalogueListCommand>();
}

std::unique_ptr<Command> MakeCatalogueBuildCommand() {
  return std::make_unique<CatalogueBuildCommand>();
}

}  // namespace brimfill::cli
