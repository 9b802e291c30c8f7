// What the capture supervisor runs on, as one managed object of the application handle: the
// wall and monotonic clocks, sleeping, starting a thread, the capture settings, the tick and the
// time its tools may take, the raw-sample drain, closing the open segment on a stop, the write
// queue, the boot snapshot refresh, and the desktop sources. The defaults are the program's own
// (its desktop sources are those the set-up installed); tests register a replacement with
// app.manage(...) before the first use.
// Thread-safety: treat an installed environment as immutable; its members are called from any
// thread (the supervisor thread, the watchdog, command workers).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "capture/core/capture_settings.h"
#include "capture/core/capture_snapshot.h"
#include "platform/app_handle.h"
#include "platform/command_runner.h"
#include "platform/desktop_sources.h"
#include "store/sqlite.h"
#include "store/write_op.h"

namespace vesperly {

using CaptureTickResult = Result<std::optional<CaptureSnapshot>>;

// About nine tools run one after another in a tick; a hung one must cost the tick one short
// time-out and no more, or no tick would complete while it hangs.
inline constexpr ToolPassLimits kCaptureToolLimits{std::chrono::milliseconds(2'500),
                                                   std::chrono::milliseconds(6'000)};

struct CaptureEnvironment {
  // With the program's own desktop sources, or `sources`.
  explicit CaptureEnvironment(DesktopSources sources = program_desktop_sources());

  // The wall clock and the monotonic clock (which does not advance while the machine sleeps).
  std::shared_ptr<const Clock> clock;
  // Blocks the calling thread for `ms`, or until the runtime's stop begins; a test's sleeper
  // moves its fake clock instead.
  std::function<void(const AppHandle&, int64_t ms)> sleep_ms;
  // Starts `body` on a thread of the runtime's capture stage, joined by its stop; the system's
  // refusal (or a stop already begun) as an error.
  std::function<Status(const AppHandle&, std::function<void()> body)> start_thread;

  std::function<Result<CaptureSettings>(const AppHandle&)> read_settings;
  // One capture tick: its primary snapshot, none, or an error text. Empty means the program's
  // own tick, which lives above this layer; the supervisor supplies it.
  std::function<CaptureTickResult(const AppHandle&)> run_tick;
  // What the tick's tools may take, each and together. Tests whose simulated tools start slowly
  // (a sanitizer build on a loaded machine) raise them, so a slow start never reads as a tool
  // that did not answer.
  ToolPassLimits tool_limits = kCaptureToolLimits;
  // Marks pending raw samples as compressed; its result is not used by the supervisor.
  std::function<void(const AppHandle&)> compress_drain;
  // Takes the open segment out of its slot and hands it to the write queue as a block closed
  // for `flush_reason`; "flush segment lock: {}" and the flush's own errors come back. Empty
  // means the program's own (flush_open_segment_for_stop), which the supervisor supplies.
  std::function<Status(const EndedBy& flush_reason)> flush_open_segment;
  // Rebuilds the start-up snapshot when it is marked dirty. It runs system probes before it
  // takes the writer connection itself, so callers hold no database lock.
  std::function<void(const AppHandle&)> refresh_boot_snapshot;
  std::function<void(const AppHandle&, WriteOp op)> enqueue_write_op;
  // Takes (or confirms) this process's capture lock beside the store before a supervisor starts.
  std::function<Status(const AppHandle&)> hold_capture_lock;
  std::function<void(const AppHandle&)> flush_write_queue;

  std::shared_ptr<MonitorSource> monitors;
  std::shared_ptr<InputCounterSource> input_counters;
};

// The environment registered on `app` (the program's defaults unless one was registered).
std::shared_ptr<CaptureEnvironment> capture_environment(const AppHandle& app);

// The set-up's part: the program's environment over the desktop sources the set-up installed
// (install_desktop_sources), unless a test registered one first.
void install_capture_environment_part(const AppHandle& app);

}  // namespace vesperly
