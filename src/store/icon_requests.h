// The requesting side of icon enrichment: the icon key of an application, the structures that
// the icon worker and its requesters share (URL cache, pending keys, recent failures, the bounded
// request queue, statistics), and the calls that ask for an icon without ever waiting for one.
// Thread-safety: every function may be called from any thread. Each structure has its own lock;
// a thread holds at most one of them at a time, plus the statistics mutex as the innermost lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/channel.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/json_text.h"
#include "base/result.h"
#include "platform/app_handle.h"
#include "store/block_icon_lookup.h"
#include "store/sqlite.h"

namespace vesperly {

inline constexpr size_t kIconQueueCapacity = 100;
inline constexpr int64_t kIconFailureRetryMs = 300'000;

struct IconRequest {
  AppHandle app;
  std::string app_name;  // as the requester gave it, not the key
  std::optional<int32_t> pid;
};

struct IconEnrichmentStats {
  uint64_t resolved = 0;
  uint64_t cache_hits = 0;
  uint64_t negative_hits = 0;
  uint64_t errors = 0;
  uint64_t dropped = 0;
};

struct IconStatsSnapshot {
  uint32_t pending = 0;
  IconEnrichmentStats counters;
};

// "app:" and the application name's ASCII letters and digits, lowercased; for a name without
// any, "app:#" and the name's stable hash, so such applications do not all share one icon.
std::string icon_key(std::string_view app_name);

// The shared icon state. Each application's runtime has one (icon_requests(app)); tests may make
// their own.
class IconRequests final : public BlockIconLookup {
 public:
  IconRequests();
  explicit IconRequests(const Clock& clock);

  // Stores the queue's sending end once; a second one is dropped.
  void set_request_sender(Sender<IconRequest> sender);

  // The cached URL (counted as a cache hit), else nothing, after queueing a request unless the
  // key failed less than 300,000 ms ago or is pending already.
  std::optional<std::string> request_app_icon(const AppHandle& app, std::string_view app_name,
                                              std::optional<int32_t> pid);
  // Memory, then the icon_cache table through the caller's connection, then a request.
  std::optional<std::string> app_icon_url_or_enqueue(Connection& db, const AppHandle& app,
                                                     std::string_view app_name);
  // Start-up's warm-up of one application: the icon_cache row into memory, else a request
  // unless one is pending (a recent failure does not hold it back).
  // The same, for a block being stored.
  std::optional<std::string> app_icon_url(Connection& db, const AppHandle& app,
                                          std::string_view app_name) override {
    return app_icon_url_or_enqueue(db, app, app_name);
  }
  void warm_up_app_icon(Connection& db, const AppHandle& app, std::string_view app_name);
  IconStatsSnapshot stats_snapshot();

  // The worker's side.
  std::optional<std::string> cached_url(const std::string& key);
  // When the key is cached: its pending entry goes (under the cache's shared lock) and true.
  bool finish_if_cached(const std::string& key);
  void remember_url(const std::string& key, std::string url);
  void finish_request(const std::string& key);
  void record_failure(const std::string& key);
  void count_resolved();
  void count_error();

 private:
  void remove_pending(const std::string& key);
  // Queues a request unless the key is pending; `what` names it in the queue-full line.
  void offer_request(const AppHandle& app, std::string_view app_name, std::optional<int32_t> pid,
                     const std::string& key, std::string_view what);
  void bump(uint64_t IconEnrichmentStats::*counter);

  const Clock& clock_;
  // ICON_REQUEST_QUEUE: set once by set-up.
  Guarded<std::optional<Sender<IconRequest>>> queue_{LockRank::kIconQueue};
  // ICON_URL_CACHE: key -> data URL; only grows.
  GuardedRw<std::unordered_map<std::string, std::string>> url_cache_{LockRank::kIconMap};
  // ICON_PENDING_KEYS: keys whose request is queued and not yet finished.
  Guarded<std::unordered_set<std::string>> pending_{LockRank::kIconPending};
  // ICON_NEGATIVE_CACHE: key -> wall-clock ms of its last failed resolution.
  Guarded<std::unordered_map<std::string, int64_t>> failures_{LockRank::kIconFailures};
  // IconEnrichmentStats: innermost lock.
  Guarded<IconEnrichmentStats> stats_{LockRank::kIconStats};
};

// The application's icon state, created on first use; it lives as long as the runtime of `app`.
IconRequests& icon_requests(const AppHandle& app);
// The set-up's part of this unit: the icon state of `app`'s runtime.
void install_icon_requests_part(const AppHandle& app);

std::optional<std::string> request_app_icon(const AppHandle& app, std::string_view app_name,
                                            std::optional<int32_t> pid);
std::optional<std::string> app_icon_url_or_enqueue(Connection& db, const AppHandle& app,
                                                   std::string_view app_name);
IconStatsSnapshot icon_enrichment_stats_snapshot(const AppHandle& app);

// One row of icon_cache: the URL, nothing without a row, or "icon_cache_get prepare {key}: {}" /
// "icon_cache_get {key}: {}".
Result<std::optional<std::string>> icon_cache_get(Connection& db, std::string_view key);

// Appends the member "icons" {pending, resolved, cacheHits, negativeHits, errors, dropped}.
void serialize_icon_stats(JsonObjectWriter& writer, const IconStatsSnapshot& snapshot);

// The favicon service's address for a domain, nothing when normalize_domain leaves nothing. The
// domain is percent-encoded (unreserved characters kept), so it cannot change the address.
std::optional<std::string> favicon_url(std::string_view domain);

}  // namespace vesperly
