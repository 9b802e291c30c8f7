#include "views/view_runtimes.h"

#include <pthread.h>

#include <string>
#include <system_error>

#include "views/hourly_analytics.h"
#include "views/projection_runtime.h"
#include "views/today_projection.h"

namespace vesperly {
namespace {

// Linux keeps at most 15 bytes of a thread name ("projection-runt", "analytics-runti").
void name_this_thread(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

ViewRuntimes::~ViewRuntimes() { stop(); }

Status ViewRuntimes::start(const AppHandle& app, RuntimeEventBus& bus,
                           const ViewRuntimeOptions& options) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (projection_.joinable() || analytics_.joinable()) return Ok();
  stop_->store(false);
  const Clock& clock = *options.clock;

  Receiver<RuntimeEventRecord> projection_rx = bus.subscribe("projection");
  rebuild_from_db(app, clock);
  emit_projection_updated(app);
  try {
    projection_ = std::thread([app, rx = std::move(projection_rx), stop = stop_, &clock,
                               quiet = options.projection_quiet]() mutable {
      name_this_thread("projection-runtime");
      run_projection_runtime(app, std::move(rx), *stop, clock, quiet);
    });
  } catch (const std::system_error&) {
    return Error{"Failed to start projection runtime"};
  }

  Receiver<RuntimeEventRecord> analytics_rx = bus.subscribe("analytics");
  try {
    analytics_ = std::thread([app, rx = std::move(analytics_rx), stop = stop_, &clock,
                              quiet = options.analytics_quiet]() mutable {
      name_this_thread("analytics-runtime");
      run_analytics_runtime(app, std::move(rx), *stop, clock, quiet);
    });
  } catch (const std::system_error&) {
    return Error{"Failed to start analytics runtime"};
  }
  return Ok();
}

void ViewRuntimes::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_->store(true);
  // A runtime thread may hold the last copy of the app handle and so end up destroying this
  // object itself; it cannot join itself and is let go instead.
  for (std::thread* thread : {&projection_, &analytics_}) {
    if (!thread->joinable()) continue;
    if (thread->get_id() == std::this_thread::get_id()) {
      thread->detach();
    } else {
      thread->join();
    }
  }
}

bool ViewRuntimes::running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return projection_.joinable() || analytics_.joinable();
}

Status start_view_runtimes(const AppHandle& app, const ViewRuntimeOptions& options) {
  return start_view_runtimes(app, runtime_event_bus(app), options);
}

Status start_view_runtimes(const AppHandle& app, RuntimeEventBus& bus,
                           const ViewRuntimeOptions& options) {
  auto runtimes = app.managed<ViewRuntimes>();
  app.runtime().on_stop(StopStage::kBridgeAndViews, [runtimes] { runtimes->stop(); });
  return runtimes->start(app, bus, options);
}

void stop_view_runtimes(const AppHandle& app) { app.managed<ViewRuntimes>()->stop(); }

}  // namespace vesperly
