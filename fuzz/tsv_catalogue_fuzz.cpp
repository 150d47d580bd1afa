// The catalogue's TSV parser on arbitrary text: it reads the text or names the
// line it cannot read, and what it reads survives the trip to TSV and to the catalogue file
// and back unchanged.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "model/catalogue.h"
#include "model/catalogue_tsv.h"
#include "platform/error.h"

namespace {

using brimfill::TBaseItem;

bool Same(const TBaseItem& a, const TBaseItem& b) {
  return a.Code == b.Code && a.Name == b.Name && a.PairedByte == b.PairedByte &&
         a.Height == b.Height && a.Width == b.Width;
}

bool SameList(const std::vector<TBaseItem>& a, const std::vector<const TBaseItem*>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!Same(a[i], *b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<TBaseItem> entries;
  try {
    entries = brimfill::ParseCatalogueTsv(text);
  } catch (const brimfill::FileError& e) {
    FUZZ_REQUIRE(std::string_view(e.what()).substr(0, 5) == "line ");
    return 0;
  }

  // To the catalogue file and loaded back: the same entries in the same order.
  brimfill::TCatalogue loaded;
  loaded.LoadFromBytes(brimfill::CatalogueFileBytes(entries), "/fuzz/Brimfill.dat");
  FUZZ_REQUIRE(SameList(entries, loaded.BaseItems()));

  // To TSV and parsed again: the same entries, and the same text once more.
  const std::string tsv = brimfill::CatalogueTsv(loaded.BaseItems());
  const std::vector<TBaseItem> again = brimfill::ParseCatalogueTsv(tsv);
  FUZZ_REQUIRE(SameList(again, loaded.BaseItems()));
  brimfill::TCatalogue reloaded;
  for (const auto& e : again) reloaded.Add(e);
  FUZZ_REQUIRE(brimfill::CatalogueTsv(reloaded.BaseItems()) == tsv);
  return 0;
}
