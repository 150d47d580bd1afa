#pragma once

// What every fuzz target shares: a check that ends the run loudly, so that the fuzzer and the
// replay driver both report it as a failure.

#include <cstdio>
#include <cstdlib>

namespace brimfill::fuzzing {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace brimfill::fuzzing

#define FUZZ_REQUIRE(condition) \
  ((condition) ? (void)0 : ::brimfill::fuzzing::Fail(#condition, __FILE__, __LINE__))
