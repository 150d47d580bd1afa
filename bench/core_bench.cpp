// Benchmarks of the parts of a fill that cost: the walk of the item list alone, the section
// walk and read, grid placement, the new file written in ranges against a copy of it written
// whole, a whole fill on an in-memory file system, catalogue loading and FootprintOf over
// 1,000 entries.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "fill/fill.h"
#include "fill/save_file.h"
#include "platform/durable_file.h"
#include "model/catalogue.h"
#include "model/store.h"
#include "save/save_format.h"
#include "save/version71.h"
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

// The walk alone, over the bytes of a save already in memory.
void BM_WalkItemList(benchmark::State& state) {
  const auto bytes = bench::SaveBytes(static_cast<int>(state.range(0)));
  std::string why;
  for (auto _ : state) {
    auto list = brimfill::FindItemList(bytes, &why);
    if (!list) state.SkipWithError(why.c_str());
    benchmark::DoNotOptimize(list->Items.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WalkItemList)->Arg(bench::kTypicalItems)->Arg(bench::kLargestItems)
    ->Unit(benchmark::kMicrosecond);

void BM_SectionWalkAndRead(benchmark::State& state) {
  MemoryFileSystem fs;
  fs.AddFile(kSave, bench::SaveBytes(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    brimfill::TSaveFile save(fs);
    save.Open(kSave);
    const brimfill::TParsedSave parsed = brimfill::ParseSave(save.FileBytes(), {});
    if (parsed.Refusal) state.SkipWithError(parsed.Refusal->Reason.c_str());
    benchmark::DoNotOptimize(parsed.Items.data());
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
    const auto containers = brimfill::Version71Containers();
    std::vector<brimfill::TStore> stores(containers.begin(), containers.end());
    brimfill::TNewImages images;
    const brimfill::TParsedSave save;
    for (auto& store : stores) {
      while (true) {
        const brimfill::TFillItem item{&base, 91, stamp};
        stamp = brimfill::NextAfter(stamp);
        const std::optional<brimfill::TPlace> place = store.Place(base.GetFootprint());
        if (!place) break;
        brimfill::Version71Format().Encode(save, item, *place, &images);
        ++placed;
      }
    }
    benchmark::DoNotOptimize(images.Bytes.data());
  }
  state.SetItemsProcessed(placed);
}
BENCHMARK(BM_GridPlacement)->Arg(1)->Arg(2);

// The new file of a fill of the largest save (the bytes before the count, the count, the kept
// items, 76 new images, the rest) written to a file in the temporary folder: range 0 from its
// pieces in one pwritev, range 1 joined into a buffer of its own first, as a copy would be.
void BM_RangedWrite(benchmark::State& state) {
  const auto bytes = bench::SaveBytes(bench::kLargestItems);
  std::string why;
  const auto list = brimfill::FindItemList(bytes, &why);
  if (!list) {
    state.SkipWithError(why.c_str());
    return;
  }
  const std::vector<std::uint8_t> added(2 + 76 * 27, 0x4A);
  const brimfill::TPiece read(bytes);
  const std::vector<brimfill::TPiece> pieces = {
      read.first(list->CountPos), brimfill::TPiece(added).first(2),
      read.subspan(list->FirstItemPos, list->RestPos - list->FirstItemPos),
      brimfill::TPiece(added).subspan(2), read.subspan(list->RestPos)};
  std::string path = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  path += "/brimfill-bench-write.XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    state.SkipWithError("cannot make a file in the temporary folder");
    return;
  }
  ::unlink(path.c_str());
  brimfill::FileSystem& fs = brimfill::PosixFileSystem();
  for (auto _ : state) {
    int error = 0;
    if (state.range(0) == 0) {
      error = brimfill::WriteAllPieces(fs, fd, 0, pieces);
    } else {
      const std::vector<std::uint8_t> whole = brimfill::JoinedPieces(pieces);
      error = brimfill::WriteAll(fs, fd, 0, whole);
    }
    if (error != 0) state.SkipWithError("the write failed");
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_RangedWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
    benchmark::DoNotOptimize(catalogue.BaseItems().data());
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
