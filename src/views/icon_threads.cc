#include "views/icon_threads.h"

#include <pthread.h>

#include <system_error>
#include <utility>

#include "views/app_bundle_lookup.h"

namespace vesperly {
namespace {

void join_or_detach(std::thread& thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

}  // namespace

IconEnrichmentThreads::~IconEnrichmentThreads() { stop(); }

Status IconEnrichmentThreads::start_worker(const AppHandle& app, IconWorkerOptions options) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (worker_started_) return Ok();
  auto [tx, rx] = make_channel<IconRequest>(kIconQueueCapacity);
  IconRequests& icons = options.icons != nullptr ? *options.icons : icon_requests();
  icons.set_request_sender(std::move(tx));
  try {
    worker_ = std::thread(
        [this, rx = std::move(rx), worker = IconWorker(app, std::move(options))]() mutable {
          pthread_setname_np(pthread_self(), "icon-enrichment");
          worker.run(rx, stop_);
        });
  } catch (const std::system_error&) {
    return Error{"failed to spawn icon-enrichment thread"};
  }
  worker_started_ = true;
  return Ok();
}

Status IconEnrichmentThreads::start_bundle_index(const AppHandle& app) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index_started_) return Ok();
  try {
    index_ = std::thread([this, lookup = app.managed<AppBundleLookup>()] {
      // Thread names are cut to 15 bytes on this platform.
      pthread_setname_np(pthread_self(), "app-bundle-inde");
      run_app_bundle_index(*lookup, &stop_);
    });
  } catch (const std::system_error&) {
    return Error{"failed to spawn app-bundle-index thread"};
  }
  index_started_ = true;
  return Ok();
}

void IconEnrichmentThreads::stop() {
  stop_.store(true);
  std::thread worker, index;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    worker = std::move(worker_);
    index = std::move(index_);
  }
  join_or_detach(worker);
  join_or_detach(index);
}

Status start_icon_enrichment_worker(const AppHandle& app, IconWorkerOptions options) {
  auto threads = app.managed<IconEnrichmentThreads>();
  app.runtime().on_stop(StopStage::kBridgeAndViews, [threads] { threads->stop(); });
  return threads->start_worker(app, std::move(options));
}

Status start_app_bundle_index(const AppHandle& app) {
  auto threads = app.managed<IconEnrichmentThreads>();
  app.runtime().on_stop(StopStage::kBridgeAndViews, [threads] { threads->stop(); });
  return threads->start_bundle_index(app);
}

void stop_icon_enrichment_threads(const AppHandle& app) {
  app.managed<IconEnrichmentThreads>()->stop();
}

}  // namespace vesperly
