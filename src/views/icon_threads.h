// The two threads of icon enrichment, owned by the application handle's managed
// IconEnrichmentThreads: "icon-enrichment" serves the bounded icon request queue and
// "app-bundle-index" scans the application folders once. Set-up starts each with its start
// function before initialize_runtime; the quit path (or a test) stops and joins both.
// Thread-safety: the functions may be called from any thread; the thread slots sit behind one
// mutex held only to start or hand over a thread, never while one is joined.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/app_handle.h"
#include "base/result.h"
#include "views/icon_worker.h"

namespace vesperly {

class IconEnrichmentThreads {
 public:
  IconEnrichmentThreads() = default;
  ~IconEnrichmentThreads();
  IconEnrichmentThreads(const IconEnrichmentThreads&) = delete;
  IconEnrichmentThreads& operator=(const IconEnrichmentThreads&) = delete;

  // Creates the queue (capacity 100), hands its sender to the icon state (kept only when none is
  // there yet) and starts the worker; a second call does nothing. Fails with
  // "failed to spawn icon-enrichment thread".
  Status start_worker(const AppHandle& app, IconWorkerOptions options);
  // Starts the one scan into the handle's AppBundleLookup; a second call does nothing. Fails
  // with "failed to spawn app-bundle-index thread".
  Status start_bundle_index(const AppHandle& app);
  // Raises the stop flag and joins both threads (a thread stopping itself is detached instead).
  void stop();

 private:
  std::atomic<bool> stop_{false};
  // Guards the two thread slots and the started flags.
  std::mutex mutex_;
  std::thread worker_;
  std::thread index_;
  bool worker_started_ = false;
  bool index_started_ = false;
};

// Set-up's calls, through the handle's managed IconEnrichmentThreads.
Status start_icon_enrichment_worker(const AppHandle& app, IconWorkerOptions options = {});
Status start_app_bundle_index(const AppHandle& app);
// Stops and joins both threads.
void stop_icon_enrichment_threads(const AppHandle& app);

}  // namespace vesperly
