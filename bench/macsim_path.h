// Benchmarks run outside ctest: put the simulated macOS tools first on PATH, as tests do.
#pragma once

#include <stdlib.h>

#include <string>

#include "platform/own_program.h"

namespace vesperly::bench {

inline void use_simulated_tools() {
  const char* path = getenv("PATH");
  std::string value = beside_own_program(VESPERLY_MACSIM_BIN).string() + ":" + (path != nullptr ? path : "");
  setenv("PATH", value.c_str(), 1);
}

}  // namespace vesperly::bench

// A benchmark program's main(): the simulated tools first on PATH, then the benchmarks.
#define VESPERLY_BENCHMARK_MAIN()                \
  int main(int argc, char** argv) {              \
    vesperly::bench::use_simulated_tools();      \
    benchmark::Initialize(&argc, argv);          \
    benchmark::RunSpecifiedBenchmarks();         \
    benchmark::Shutdown();                       \
    return 0;                                    \
  }
