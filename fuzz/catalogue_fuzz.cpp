// Catalogue loading from arbitrary bytes: a load either adds every entry or fails with a
// FileError and adds nothing, a walk over the records sees the entries, and FootprintOf answers
// exactly as a walk in file order would.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "model/catalogue.h"
#include "platform/error.h"

namespace {

using brimfill::Footprint;
using brimfill::TBaseItem;
using brimfill::TCatalogue;

// The first entry in file order with this code, as the plain walk finds it.
const TBaseItem* WalkFind(const TCatalogue& catalogue, std::uint16_t code) {
  for (const auto& entry : catalogue.BaseItems()) {
    if (entry->Code == code) return entry;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TCatalogue catalogue;
  catalogue.Add(TBaseItem(7, "already there", 0, 2, 3));
  try {
    catalogue.LoadFromBytes(std::vector<std::uint8_t>(data, data + size), "/fuzz/Brimfill.dat");
  } catch (const brimfill::FileError& e) {
    const std::string message = e.what();
    FUZZ_REQUIRE(message.rfind("Catalogue /fuzz/Brimfill.dat is damaged: ", 0) == 0);
    FUZZ_REQUIRE(catalogue.BaseItems().size() == 1);
    FUZZ_REQUIRE(catalogue.PadItems().empty());
    FUZZ_REQUIRE(catalogue.RequiredBase() == nullptr);
    FUZZ_REQUIRE(catalogue.FootprintOf(7) == 0x0302);
    return 0;
  }

  // Entries are made as lookups first return them: lookups made before the lists must answer
  // with the entries the lists then hold.
  const TBaseItem* early_required = catalogue.RequiredBase();
  const TBaseItem* early_seven = catalogue.FirstOfCode(7);

  // A complete load holds the entry count's number of records (none when it is not positive).
  const std::optional<std::int32_t> stored = brimfill::StoredEntryCount({data, size});
  FUZZ_REQUIRE(stored.has_value());
  const std::int32_t count = *stored;
  FUZZ_REQUIRE(catalogue.BaseItems().size() == 1 + static_cast<std::size_t>(count > 0 ? count : 0));

  // The lists: pads are the 1×1 entries in file order, the required entry the last of code 308.
  std::size_t pad = 0;
  const TBaseItem* required = nullptr;
  for (const auto& entry : catalogue.BaseItems()) {
    if (entry->Code == brimfill::RequiredCode) required = entry;
    if (entry->Height == 1 && entry->Width == 1) {
      FUZZ_REQUIRE(pad < catalogue.PadItems().size() && catalogue.PadItems()[pad] == entry);
      ++pad;
    }
  }
  FUZZ_REQUIRE(pad == catalogue.PadItems().size());
  FUZZ_REQUIRE(catalogue.RequiredBase() == required);
  FUZZ_REQUIRE(early_required == required);
  FUZZ_REQUIRE(early_seven == WalkFind(catalogue, 7));

  // A walk over the records sees the entries, in file order and field for field.
  std::size_t visited = 0;
  catalogue.VisitRecords([&](const brimfill::TEntryView& record) {
    FUZZ_REQUIRE(visited < catalogue.BaseItems().size());
    const TBaseItem& entry = *catalogue.BaseItems()[visited++];
    FUZZ_REQUIRE(record.Code == entry.Code && record.Name == entry.Name &&
                 record.GetFootprint() == entry.GetFootprint() &&
                 record.PairedByte == entry.PairedByte);
  });
  FUZZ_REQUIRE(visited == catalogue.BaseItems().size());

  // Every code an entry has, its neighbours and the low 16 bits of codes out of range.
  for (const auto& entry : catalogue.BaseItems()) {
    const auto low = static_cast<std::uint16_t>(entry->Code);
    for (const std::uint16_t code : {low, static_cast<std::uint16_t>(low + 1),
                                     static_cast<std::uint16_t>(low - 1)}) {
      const TBaseItem* first = WalkFind(catalogue, code);
      FUZZ_REQUIRE(catalogue.FootprintOf(code) ==
                   (first != nullptr ? first->GetFootprint() : brimfill::kOneByOne));
      FUZZ_REQUIRE(catalogue.Knows(code) == (first != nullptr));
    }
  }
  return 0;
}
