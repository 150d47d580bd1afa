// Run by the build: encodes the game's catalogue listing as the catalogue file that the core
// carries built in, with the parser and encoder of `brimfill-cli catalogue build`. It links the
// core without the built-in catalogue, which it makes.
//   brimfill_make_catalogue TSV OUTPUT
#include <cstdio>
#include <string_view>
#include <vector>

#include "model/catalogue.h"
#include "model/catalogue_tsv.h"
#include "platform/byte_stream.h"
#include "platform/durable_file.h"
#include "platform/error.h"
#include "platform/file_system.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: brimfill_make_catalogue TSV OUTPUT\n", stderr);
    return 2;
  }
  brimfill::FileSystem& fs = brimfill::PosixFileSystem();
  try {
    const std::vector<std::uint8_t> text = brimfill::ReadWholeFile(fs, argv[1]);
    const std::vector<brimfill::TBaseItem> entries = brimfill::ParseCatalogueTsv(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    brimfill::WriteFileAtomically(fs, argv[2], brimfill::CatalogueFileBytes(entries), 0644);
  } catch (const brimfill::FileError& e) {
    std::fprintf(stderr, "brimfill_make_catalogue: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
