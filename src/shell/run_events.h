// How the program ends. Closing windows never does; the event loop lets an exit request through
// only after the tray's Quit or a stop signal (which run the quit sequence: clean-exit record,
// bridge stop, the extension's accepted blocks drained, write-queue flush) or for the process restart code. A restart keeps the start record unclean, but
// still flushes the write queue and stops the bridge before the program runs again.
// Thread-safety: UI thread (the tray handler and the run-event handler); the flush blocks it for
// at most 5 s per run.
#pragma once

#include <optional>

#include "platform/app_handle.h"

namespace vesperly {

inline constexpr int kRestartExitCode = 2147483647;

// The end of run of a program that ran no capture, and the second half of the quit sequence:
// the bridge stopped, the extension's accepted blocks drained, the write queue flushed (at most
// 5 s). Safe to repeat.
void finish_pending_work(const AppHandle& app);

// Every program's end of run, the developer console's commands too. Safe to repeat.
void run_quit_sequence(const AppHandle& app);

// The tray's "tray-quit": quitting set, the quit sequence, an exit request with code 0 (or, when
// the loop cannot take it, the process ends with 0 at once).
void tray_quit(const AppHandle& app);

struct ExitRequest {
  std::optional<int> code;
};

// Whether the exit may proceed.
bool handle_run_event(const AppHandle& app, const ExitRequest& request);

// Before the program re-executes itself: queued writes committed (at most 5 s) and the bridge
// stopped, so neither blocks nor the bridge port are lost to the next process.
void prepare_restart(const AppHandle& app);

}  // namespace vesperly
