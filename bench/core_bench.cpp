// Benchmarks of the parts of a fill that cost: the section walk and read, grid placement, a
// whole fill on an in-memory file system, catalogue loading and FootprintOf over 1,000 entries.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_data.h"
#include "fill/fill.h"
#include "fill/save_file.h"
#include "model/catalogue.h"
#include "model/store.h"
#include "testing/failing_file_system.h"
#include "testing/memory_file_system.h"

namespace {

using brimfill::TCatalogue;
using brimfill::testing::FailingFileSystem;
using brimfill::testing::MemoryFileSystem;
namespace bench = brimfill::bench;

constexpr char kSave[] = "/saves/hero.d2s";

const TCatalogue& Catalogue() {
  static const TCatalogue catalogue = [] {
    TCatalogue c;
    c.LoadFromBytes(bench::CatalogueBytes(), "/bench/Brimfill.dat");
    return c;
  }();
  return catalogue;
}

const brimfill::TBaseItem* Named(const char* name) { return Catalogue().FirstNamed(name); }

void BM_SectionWalkAndRead(benchmark::State& state) {
  MemoryFileSystem fs;
  fs.AddFile(kSave, bench::SaveBytes(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    brimfill::TSaveFile save(fs);
    save.Open(kSave);
    save.LocateItemSection();
    auto items = save.ReadItems();
    const auto refusal = save.CheckSection(false);
    if (refusal) state.SkipWithError(refusal->Reason.c_str());
    benchmark::DoNotOptimize(items.data());
    save.Close();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SectionWalkAndRead)->Arg(bench::kTypicalItems)->Arg(bench::kLargestItems);

// All three grids of a fill filled first-fit from empty: 1×1 (76 places) or 2×2 (17 places).
void BM_GridPlacement(benchmark::State& state) {
  const brimfill::TBaseItem base(1, "x", 0, static_cast<std::uint8_t>(state.range(0)),
                                 static_cast<std::uint8_t>(state.range(0)));
  std::int64_t stamp = 0;
  std::int64_t placed = 0;
  for (auto _ : state) {
    std::vector<brimfill::TStore> stores(std::begin(brimfill::kContainers),
                                         std::end(brimfill::kContainers));
    for (auto& store : stores) {
      while (true) {
        brimfill::TItem item = brimfill::TItem::Create(base, 91, stamp);
        if (!store.Place(item, base.GetFootprint())) break;
        ++placed;
      }
    }
    benchmark::DoNotOptimize(stores);
  }
  state.SetItemsProcessed(placed);
}
BENCHMARK(BM_GridPlacement)->Arg(1)->Arg(2);

// A whole fill, file calls included, of a fresh copy of the save each time.
void BM_FillInMemory(benchmark::State& state) {
  const auto original = bench::SaveBytes(static_cast<int>(state.range(0)));
  std::int64_t stamp = 0;
  int calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MemoryFileSystem memory;
    memory.AddFile(kSave, original);
    FailingFileSystem fs(memory);  // fails nothing: it counts the calls
    state.ResumeTiming();
    brimfill::FillOptions options{.SavePath = kSave,
                                  .MainBase = Named(bench::kMainName),
                                  .PadBase = Named(bench::kPadName),
                                  .PadEnabled = true,
                                  .NextStamp = stamp};
    const auto account = brimfill::FillContainers(options, Catalogue(), fs);
    benchmark::DoNotOptimize(account.ItemsWritten);
    calls = fs.calls();
  }
  state.counters["file_calls"] = calls;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(original.size()));
}
BENCHMARK(BM_FillInMemory)->Arg(bench::kTypicalItems)->Arg(bench::kLargestItems)
    ->Unit(benchmark::kMicrosecond);

void BM_CatalogueLoad(benchmark::State& state) {
  const auto bytes = bench::CatalogueBytes();
  for (auto _ : state) {
    TCatalogue catalogue;
    catalogue.LoadFromBytes(bytes, "/bench/Brimfill.dat");
    benchmark::DoNotOptimize(catalogue.BaseItems.data());
  }
  state.SetItemsProcessed(state.iterations() * bench::kCatalogueEntries);
}
BENCHMARK(BM_CatalogueLoad)->Unit(benchmark::kMicrosecond);

// Every code a kept item can carry (9 bits), half of them known to the catalogue.
void BM_FootprintOf(benchmark::State& state) {
  const TCatalogue& catalogue = Catalogue();
  for (auto _ : state) {
    unsigned sum = 0;
    for (std::uint16_t code = 0; code < 512; ++code) sum += catalogue.FootprintOf(code);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_FootprintOf);

}  // namespace

BENCHMARK_MAIN();
