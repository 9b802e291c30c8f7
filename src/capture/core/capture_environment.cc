#include "capture/core/capture_environment.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

#include "capture/core/capture_lock.h"
#include "capture/core/sample_compression.h"
#include "store/boot_snapshot_cache.h"
#include "store/write_queue.h"

namespace vesperly {
namespace {

Status start_detached_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return Ok();
  } catch (const std::system_error& e) {
    return Error{e.what()};
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

}  // namespace

CaptureEnvironment::CaptureEnvironment()
    // The process's clock lives as long as the process; the pointer does not own it.
    : clock(std::shared_ptr<const Clock>(&system_clock(), [](const Clock*) {})),
      sleep_ms([](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      start_thread(start_detached_thread),
      read_settings(read_capture_settings),
      compress_drain([](const AppHandle& app) { (void)vesperly::compress_drain(app); }),
      refresh_boot_snapshot(
          [](const AppHandle& app) { (void)vesperly::refresh_boot_snapshot(app); }),
      enqueue_write_op([](WriteOp op) { vesperly::enqueue_write_op(std::move(op)); }),
      flush_write_queue([] { vesperly::flush_write_queue(); }),
      hold_capture_lock(vesperly::hold_capture_lock),
      monitors(simulated_monitor_source()),
      input_counters(simulated_input_counter_source()) {}

std::shared_ptr<CaptureEnvironment> capture_environment(const AppHandle& app) {
  return app.managed<CaptureEnvironment>();
}

}  // namespace vesperly
