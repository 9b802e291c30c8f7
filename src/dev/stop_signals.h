// The console's stop signals (SIGINT, SIGTERM, SIGHUP): blocked for the whole process when made,
// before any thread starts, so every thread inherits the mask and the signals wait for the main
// thread, which takes them with sigwait and then runs the program's quit sequence. Nothing runs
// inside a signal handler.
// Thread-safety: make once on the main thread before the runtime starts; wait from that thread.
#pragma once

#include <chrono>

#include <signal.h>

namespace vesperly::dev {

class StopSignals {
 public:
  StopSignals();
  // Waits for a stop signal; its name ("SIGINT", ...).
  const char* wait();
  // Waits at most `limit`; the signal's name, or null when none came.
  const char* wait_for(std::chrono::milliseconds limit);

 private:
  sigset_t set_;
};

}  // namespace vesperly::dev
