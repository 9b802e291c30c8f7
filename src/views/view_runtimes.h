// The two long-lived view threads, "projection-runtime" and "analytics-runtime", each draining
// its own event-bus subscription, owned by the app handle's managed ViewRuntimes. Set-up calls
// start_view_runtimes once; the quit sequence (or a test) calls stop_view_runtimes, which joins.
// Thread-safety: start and stop from any thread; a second start while running does nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/app_handle.h"
#include "base/clock.h"
#include "base/result.h"
#include "events/runtime_events.h"

namespace vesperly {

struct ViewRuntimeOptions {
  const Clock* clock = &system_clock();
  std::chrono::milliseconds projection_quiet{5'000};
  std::chrono::milliseconds analytics_quiet{10'000};
};

// Managed on the app handle (app.managed<ViewRuntimes>()); joins its threads when destroyed.
class ViewRuntimes {
 public:
  ViewRuntimes() = default;
  ~ViewRuntimes();
  ViewRuntimes(const ViewRuntimes&) = delete;
  ViewRuntimes& operator=(const ViewRuntimes&) = delete;

  // Errors: "Failed to start projection runtime", "Failed to start analytics runtime".
  Status start(const AppHandle& app, RuntimeEventBus& bus, const ViewRuntimeOptions& options);
  void stop();
  bool running();

 private:
  // Guards the two threads' start and join; never held by the threads themselves.
  std::mutex mutex_;
  // Shared with the threads, which may outlive a failed start's cleanup only until joined.
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::thread projection_;
  std::thread analytics_;
};

// Subscribes "projection", rebuilds the projection and sends it to the windows, starts
// "projection-runtime"; then subscribes "analytics" and starts "analytics-runtime".
// The runtime's stop stops them too, in its bridge-and-views stage. Without `bus`, the
// application's own (runtime_event_bus(app)).
Status start_view_runtimes(const AppHandle& app, const ViewRuntimeOptions& options = {});
Status start_view_runtimes(const AppHandle& app, RuntimeEventBus& bus,
                           const ViewRuntimeOptions& options = {});

// Raises the stop flag and joins both threads (each notices within 100 ms).
void stop_view_runtimes(const AppHandle& app);

}  // namespace vesperly
