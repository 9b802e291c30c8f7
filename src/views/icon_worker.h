// The icon enrichment worker: serves the icon requests of the bounded queue one at a time. For
// each it finds the application's bundle, takes the first icon it can convert (the bundle's icon
// file, the workspace's icon for the bundle, the running process's icon) and publishes the data
// URL in the URL cache, the icon_cache table, the event bus ("icon_resolved") and every window
// ("vesperly:icon-resolved"); a request without an icon is remembered as a failure.
// Thread-safety: one IconWorker runs on one thread (the "icon-enrichment" thread); it takes each
// shared lock only for its one operation, and db_write_lock around the single upsert.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "platform/app_handle.h"
#include "base/channel.h"
#include "base/clock.h"
#include "base/result.h"
#include "store/sqlite.h"
#include "views/icon_images.h"
#include "store/icon_requests.h"

namespace vesperly {

enum class IconOutcome { kSkipped, kResolved, kFailed };

struct IconWorkerOptions {
  // The shared icon state; the application's own (icon_requests(app)) when null.
  IconRequests* icons = nullptr;
  // The system's icon images; none at all when null.
  std::shared_ptr<IconImageService> images;
  // The wall clock of the icon_cache rows; the system's when null.
  const Clock* clock = nullptr;
};

// Upserts (key, url, now_ms) into icon_cache; "icon_cache_put prepare {key}: {}" or
// "icon_cache_put {key}: {}".
Status icon_cache_put(Connection& db, std::string_view key, std::string_view url, int64_t now_ms);

class IconWorker {
 public:
  // `app` reaches the bundle lookup (its managed AppBundleLookup).
  IconWorker(AppHandle app, IconWorkerOptions options);

  // One request, to its end: skipped (already cached), resolved or failed.
  IconOutcome serve(const IconRequest& request);

  // Serves requests until every sender is gone or the channel is ended (the stop ends it and
  // raises `stop`, which leaves any request still queued unserved), then writes
  // "[icon-enrichment] worker thread exiting".
  void run(Receiver<IconRequest>& receiver, const std::atomic<bool>& stop);

 private:
  std::optional<std::string> first_icon(const IconRequest& request, const std::string& key);
  void succeed(const IconRequest& request, const std::string& key, const std::string& url);
  void fail(const std::string& key);

  AppHandle app_;
  IconRequests& icons_;
  std::shared_ptr<IconImageService> images_;
  const Clock& clock_;
};

}  // namespace vesperly
