#include <sys/stat.h>

#include <cerrno>
#include <span>
#include <string_view>

#include "cli/commands.h"
#include "cli/tsv.h"
#include "model/catalogue.h"
#include "platform/byte_stream.h"
#include "platform/durable_file.h"
#include "platform/error.h"

namespace brimfill::cli {
int RunCatalogueList(const std::string& path, const Context& c) {
  std::vector<std::uint8_t> bytes;
  TCatalogue catalogue;
  try {
    // A catalogue to list may come through a pipe.
    bytes = ReadWholeFile(c.fs, path, {.AllowStream = true});
    catalogue.LoadFromBytes(bytes, path);
  } catch (const FileError& e) {
    c.err << "brimfill-cli: " << e.what() << "\n";
    return 1;
  }
  c.out << CatalogueTsv(catalogue.BaseItems);
  const CatalogueExtent extent = MeasureCatalogue(bytes, catalogue.BaseItems);
  if (extent.StoredCount < 0) {
    c.err << "brimfill-cli: warning: " << path << ": the entry count " << extent.StoredCount
          << " is negative, so no entry loads; a rebuilt catalogue stores 0\n";
  }
  if (extent.TrailingBytes > 0) {
    c.err << "brimfill-cli: warning: " << path << ": " << extent.TrailingBytes
          << (extent.TrailingBytes == 1 ? " byte after the last entry is" : " bytes after the last entry are")
          << " not listed and would be lost in a rebuilt catalogue\n";
  }
  return 0;
}

int RunCatalogueBuild(const std::string& tsv, const std::string& output, const Context& c) {
  std::vector<TBaseItem> entries;
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ReadWholeFile(c.fs, tsv, {.AllowStream = true});
  } catch (const FileError& e) {
    c.err << "brimfill-cli: " << e.what() << "\n";
    return 1;
  }
  try {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    entries = ParseCatalogueTsv(text);
  } catch (const FileError& e) {
    PrintError(c, tsv, e.what());
    return 1;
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
  c.out << "wrote " << entries.size() << (entries.size() == 1 ? " entry" : " entries") << " to "
        << output << "\n";
  return 0;
}

}  // namespace brimfill::cli
