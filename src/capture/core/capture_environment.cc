#include "capture/core/capture_environment.h"

#include <chrono>

#include "capture/core/capture_lock.h"
#include "capture/core/sample_compression.h"
#include "store/boot_snapshot_cache.h"
#include "store/write_queue.h"

namespace vesperly {
namespace {

Status start_capture_thread(const AppHandle& app, std::function<void()> body) {
  return app.runtime().spawn(StopStage::kCapture, "capture", std::move(body));
}

}  // namespace

CaptureEnvironment::CaptureEnvironment(DesktopSources sources)
    // The process's clock lives as long as the process; the pointer does not own it.
    : clock(std::shared_ptr<const Clock>(&system_clock(), [](const Clock*) {})),
      sleep_ms([](const AppHandle& app, int64_t ms) {
        (void)app.runtime().sleep_for(std::chrono::milliseconds(ms));
      }),
      start_thread(start_capture_thread),
      read_settings(read_capture_settings),
      compress_drain([](const AppHandle& app) { (void)vesperly::compress_drain(app); }),
      refresh_boot_snapshot(
          [](const AppHandle& app) { (void)vesperly::refresh_boot_snapshot(app); }),
      enqueue_write_op(
          [](const AppHandle& app, WriteOp op) { vesperly::enqueue_write_op(app, std::move(op)); }),
      hold_capture_lock(vesperly::hold_capture_lock),
      flush_write_queue([](const AppHandle& app) { vesperly::flush_write_queue(app); }),
      monitors(std::move(sources.monitors)),
      input_counters(std::move(sources.input_counters)) {}

std::shared_ptr<CaptureEnvironment> capture_environment(const AppHandle& app) {
  return app.managed<CaptureEnvironment>();
}

void install_capture_environment_part(const AppHandle& app) {
  (void)app.manage_once(std::make_shared<CaptureEnvironment>(desktop_sources(app)));
}

}  // namespace vesperly
