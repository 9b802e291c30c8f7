// How the desktop program's process ends other than by its loop's own end: the stop signals,
// which quit as the tray's Quit does, and the restart, which runs the program file again.
// Thread-safety: quit_on_stop_signals from the UI thread before the loop runs; restart_program
// from the main thread once the loop has ended.
#pragma once

#include "platform/app_handle.h"

namespace vesperly {

// SIGINT, SIGTERM and SIGHUP quit through the tray's quit sequence on the UI thread; a signal
// while the quit runs changes nothing.
void quit_on_stop_signals(const AppHandle& app);

// Prepares the restart, stops the runtime and executes the program file again with `argv`;
// never returns (a failed exec ends the process with code 1).
[[noreturn]] void restart_program(const AppHandle& app, char** argv);

}  // namespace vesperly
