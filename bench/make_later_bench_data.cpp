// Writes the later saves scripts/bench shows: FOLDER/resurrected.d2s (Barbarian-99, the largest
// real character of Resurrected at hand: 89 items) and FOLDER/largest-later.d2s (the largest
// crafted save of Resurrected 2.5: 65,535 items, 16,708,938 bytes).
//   brimfill_later_bench_data FOLDER

#include <cstdio>
#include <exception>
#include <string>

#include "testing/fixtures.h"
#include "testing/later_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: brimfill_later_bench_data FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  try {
    using namespace brimfill::testing;
    WriteFile(folder + "/resurrected.d2s", RealSave("resurrected/Barbarian-99.d2s"));
    WriteFile(folder + "/largest-later.d2s", LargestSaveOf99());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brimfill_later_bench_data: %s\n", e.what());
    return 1;
  }
  return 0;
}
