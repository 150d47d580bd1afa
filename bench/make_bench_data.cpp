// Writes the benchmark inputs: FOLDER/Brimfill.dat (1,000 entries), FOLDER/typical.d2s
// (100 items) and FOLDER/largest.d2s (65,459 items).
//   brimfill_bench_data FOLDER

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_data.h"

namespace {

// Opens with truncation and returns the stream's state after the write, so a failure to open or to
// write every byte gives false; the file is closed when `out` goes out of scope.
bool Write(const std::string& path, const brimfill::bench::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: brimfill_bench_data FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  using namespace brimfill::bench;
  // The && chain stops at the first file that fails, so the files after it are not written, and
  // the message names only the folder.
  const bool ok = Write(folder + "/Brimfill.dat", CatalogueBytes()) &&
                  Write(folder + "/typical.d2s", SaveBytes(kTypicalItems)) &&
                  Write(folder + "/largest.d2s", SaveBytes(kLargestItems));
  if (!ok) {
    std::fprintf(stderr, "brimfill_bench_data: cannot write to %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
