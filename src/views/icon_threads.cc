#include "views/icon_threads.h"

#include <utility>

#include "views/app_bundle_lookup.h"

namespace vesperly {

void IconEnrichmentThreads::stop_with(const AppHandle& app) {
  if (stop_registered_) return;
  stop_registered_ = true;
  app.runtime().on_stop(StopStage::kBridgeAndViews, [stop = stop_] { stop->store(true); });
}

Status IconEnrichmentThreads::start_worker(const AppHandle& app, IconWorkerOptions options) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (worker_started_) return Ok();
  stop_with(app);
  auto [tx, rx] = make_channel<IconRequest>(kIconQueueCapacity);
  IconRequests& icons = options.icons != nullptr ? *options.icons : icon_requests(app);
  icons.set_request_sender(std::move(tx));
  // std::function needs a copyable body; the receiver and the worker are moved into a shared
  // holder that only this thread uses.
  struct Body {
    Receiver<IconRequest> rx;
    IconWorker worker;
  };
  // The worker sleeps in the queue until a request comes; the stop wakes it there, since the
  // icon state keeps its sender to the end.
  app.runtime().on_stop(StopStage::kBridgeAndViews, [ender = rx.ender()] { ender.end(); });
  auto body = std::make_shared<Body>(Body{std::move(rx), IconWorker(app, std::move(options))});
  Status spawned = app.runtime().spawn(StopStage::kBridgeAndViews, "icon-enrichment",
                                       [body, stop = stop_] { body->worker.run(body->rx, *stop); });
  if (!spawned.ok()) return Error{"failed to spawn icon-enrichment thread"};
  worker_started_ = true;
  return Ok();
}

Status IconEnrichmentThreads::start_bundle_index(const AppHandle& app) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index_started_) return Ok();
  stop_with(app);
  // Thread names are cut to 15 bytes on this platform ("app-bundle-inde").
  Status spawned = app.runtime().spawn(StopStage::kBridgeAndViews, "app-bundle-index",
                                       [lookup = app.managed<AppBundleLookup>(), stop = stop_] {
                                         run_app_bundle_index(*lookup, stop.get());
                                       });
  if (!spawned.ok()) return Error{"failed to spawn app-bundle-index thread"};
  index_started_ = true;
  return Ok();
}

Status start_icon_enrichment_worker(const AppHandle& app, IconWorkerOptions options) {
  return app.managed<IconEnrichmentThreads>()->start_worker(app, std::move(options));
}

Status start_app_bundle_index(const AppHandle& app) {
  return app.managed<IconEnrichmentThreads>()->start_bundle_index(app);
}

}  // namespace vesperly
