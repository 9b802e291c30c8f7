// The two threads of icon enrichment, runtime threads of the application handle:
// "icon-enrichment" serves the bounded icon request queue and "app-bundle-index" scans the
// application folders once. Set-up starts each with its start function before
// initialize_runtime; the runtime's stop (the quit path, or a test) raises their stop flag and
// joins both in its bridge-and-views stage.
// Thread-safety: the functions may be called from any thread; the started flags sit behind one
// mutex held only to start a thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/app_handle.h"
#include "base/result.h"
#include "views/icon_worker.h"

namespace vesperly {

// Managed on the app handle (app.managed<IconEnrichmentThreads>()).
class IconEnrichmentThreads {
 public:
  // Creates the queue (capacity 100), hands its sender to the icon state (kept only when none is
  // there yet) and starts the worker; a second call does nothing. Fails with
  // "failed to spawn icon-enrichment thread".
  Status start_worker(const AppHandle& app, IconWorkerOptions options);
  // Starts the one scan into the handle's AppBundleLookup; a second call does nothing. Fails
  // with "failed to spawn app-bundle-index thread".
  Status start_bundle_index(const AppHandle& app);

 private:
  // Registers the stop action that raises the flag; once per runtime. Called under mutex_.
  void stop_with(const AppHandle& app);

  // Shared with the threads, which end once it is raised.
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  // Guards the started flags.
  std::mutex mutex_;
  bool stop_registered_ = false;
  bool worker_started_ = false;
  bool index_started_ = false;
};

// Set-up's calls, through the handle's managed IconEnrichmentThreads.
Status start_icon_enrichment_worker(const AppHandle& app, IconWorkerOptions options = {});
Status start_app_bundle_index(const AppHandle& app);

}  // namespace vesperly
