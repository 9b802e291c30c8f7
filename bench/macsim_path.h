// Benchmarks run outside ctest: put the simulated macOS tools first on PATH, as tests do, and
// run under the heap policy the program's set-up applies, so a listing finds (or misses) freed
// heap as it would in the program.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <string>

#include "base/heap_policy.h"
#include "platform/own_program.h"

namespace vesperly::bench {

inline void use_simulated_tools() {
  const char* path = getenv("PATH");
  std::string value = beside_own_program(VESPERLY_MACSIM_BIN).string() + ":" + (path != nullptr ? path : "");
  setenv("PATH", value.c_str(), 1);
}

}  // namespace vesperly::bench

// A benchmark program's main(): the program's heap policy (what install_program_services
// applies first in every program), the simulated tools first on PATH, then the benchmarks.
#define VESPERLY_BENCHMARK_MAIN()                \
  int main(int argc, char** argv) {              \
    if (auto heap = vesperly::apply_heap_policy(); !heap.ok()) {        \
      std::fprintf(stderr, "%s\n", heap.error().c_str());            \
    }                                            \
    vesperly::bench::use_simulated_tools();      \
    benchmark::Initialize(&argc, argv);          \
    benchmark::RunSpecifiedBenchmarks();         \
    benchmark::Shutdown();                       \
    return 0;                                    \
  }
