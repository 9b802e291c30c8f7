// The arguments the program was started with, recorded once by the entry point so that any layer
// can ask whether it runs as the background agent.
// Thread-safety: record_process_args once, before other threads read; the readers from any
// thread.
#pragma once

#include <string>
#include <vector>

namespace vesperly {

inline constexpr const char* kBackgroundArg = "--background";

// Keeps the first recording; later ones are ignored.
void record_process_args(std::vector<std::string> args);

// True when one of the recorded arguments is exactly "--background".
bool has_background_arg();

}  // namespace vesperly
