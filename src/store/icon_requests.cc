#include "store/icon_requests.h"

#include <fmt/format.h>

#include <cstdio>

#include "rules/domains.h"
#include "base/stable_hash.h"

namespace vesperly {
namespace {

constexpr std::string_view kFaviconService = "https://www.google.com";

constexpr char kHex[] = "0123456789ABCDEF";

// RFC 3986 percent-encoding with the unreserved characters kept.
std::string percent_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string icon_key(std::string_view app_name) {
  std::string letters = alnum_lower_key(app_name);
  // "#" cannot occur in a letters-and-digits key, so these keys never meet the others.
  if (letters.empty()) return "app:#" + stable_hash_hex(app_name);
  return "app:" + letters;
}

IconRequests::IconRequests() : IconRequests(system_clock()) {}

IconRequests::IconRequests(const Clock& clock) : clock_(clock) {}

void IconRequests::set_request_sender(Sender<IconRequest> sender) {
  auto queue = queue_.lock("icon request queue");
  if (queue.ok() && !(*queue)->has_value()) **queue = std::move(sender);
}

void IconRequests::bump(uint64_t IconEnrichmentStats::*counter) {
  if (auto stats = stats_.lock("icon stats"); stats.ok()) ++((**stats).*counter);
}

void IconRequests::remove_pending(const std::string& key) {
  if (auto pending = pending_.lock("icon pending keys"); pending.ok()) (*pending)->erase(key);
}

std::optional<std::string> IconRequests::request_app_icon(const AppHandle& app,
                                                          std::string_view app_name,
                                                          std::optional<int32_t> pid) {
  const std::string key = icon_key(app_name);

  if (auto cache = url_cache_.read("icon url cache"); cache.ok()) {
    if (auto it = (*cache)->find(key); it != (*cache)->end()) {
      bump(&IconEnrichmentStats::cache_hits);  // innermost, inside the cache's shared lock
      return it->second;
    }
  }

  bool recently_failed = false;
  {
    auto failures = failures_.lock("icon negative cache");
    if (failures.ok()) {
      if (auto it = (*failures)->find(key); it != (*failures)->end()) {
        if (clock_.now_ms() - it->second < kIconFailureRetryMs) {
          recently_failed = true;
        } else {
          (*failures)->erase(it);
        }
      }
    }
  }
  if (recently_failed) {
    bump(&IconEnrichmentStats::negative_hits);
    return std::nullopt;
  }

  offer_request(app, app_name, pid, key, "request");
  return std::nullopt;
}

void IconRequests::offer_request(const AppHandle& app, std::string_view app_name,
                                 std::optional<int32_t> pid, const std::string& key,
                                 std::string_view what) {
  {
    auto pending = pending_.lock("icon pending keys");
    if (!pending.ok()) return;
    // Tested and added under one hold, so two threads cannot both queue the key.
    if (!(*pending)->insert(key).second) return;
  }

  std::optional<SendOutcome> outcome;
  {
    auto queue = queue_.lock("icon request queue");
    if (queue.ok() && (*queue)->has_value()) {
      outcome = (**queue)->send(IconRequest{app, std::string(app_name), pid});
    }
  }
  if (!outcome) {
    // Set-up has not created the queue yet: nothing is queued and nothing counted.
    remove_pending(key);
  } else if (*outcome == SendOutcome::kFull) {
    std::fprintf(stderr, "[icon-enrichment] queue full, dropping %s for %s\n",
                 std::string(what).c_str(), std::string(app_name).c_str());
    bump(&IconEnrichmentStats::dropped);
    remove_pending(key);
  } else if (*outcome == SendOutcome::kDisconnected) {
    std::fprintf(stderr, "[icon-enrichment] worker disconnected\n");
    remove_pending(key);
  }
}

void IconRequests::warm_up_app_icon(Connection& db, const AppHandle& app,
                                    std::string_view app_name) {
  const std::string key = icon_key(app_name);
  if (auto row = icon_cache_get(db, key); row.ok() && row->has_value()) {
    remember_url(key, **row);
    return;
  }
  // Start-up offers every recent application once, also one whose icon failed lately.
  offer_request(app, app_name, std::nullopt, key, "enqueue");
}

std::optional<std::string> IconRequests::app_icon_url_or_enqueue(Connection& db,
                                                                 const AppHandle& app,
                                                                 std::string_view app_name) {
  const std::string key = icon_key(app_name);
  if (auto url = cached_url(key)) return url;
  // A database error only means the request path is taken instead.
  if (auto row = icon_cache_get(db, key); row.ok() && row->has_value()) {
    remember_url(key, **row);
    return **row;
  }
  return request_app_icon(app, app_name, std::nullopt);
}

IconStatsSnapshot IconRequests::stats_snapshot() {
  IconStatsSnapshot snapshot;
  if (auto stats = stats_.lock("icon stats"); stats.ok()) snapshot.counters = **stats;
  if (auto pending = pending_.lock("icon pending keys"); pending.ok()) {
    snapshot.pending = static_cast<uint32_t>((*pending)->size());
  }
  return snapshot;
}

std::optional<std::string> IconRequests::cached_url(const std::string& key) {
  auto cache = url_cache_.read("icon url cache");
  if (!cache.ok()) return std::nullopt;
  auto it = (*cache)->find(key);
  if (it == (*cache)->end()) return std::nullopt;
  return it->second;
}

bool IconRequests::finish_if_cached(const std::string& key) {
  auto cache = url_cache_.read("icon url cache");
  if (!cache.ok() || (*cache)->find(key) == (*cache)->end()) return false;
  remove_pending(key);  // the URL cache first, then the pending set
  return true;
}

void IconRequests::remember_url(const std::string& key, std::string url) {
  if (auto cache = url_cache_.write("icon url cache"); cache.ok()) {
    (**cache)[key] = std::move(url);
  }
}

void IconRequests::finish_request(const std::string& key) { remove_pending(key); }

void IconRequests::record_failure(const std::string& key) {
  const int64_t now = clock_.now_ms();
  if (auto failures = failures_.lock("icon negative cache"); failures.ok()) {
    (**failures)[key] = now;
  }
}

void IconRequests::count_resolved() { bump(&IconEnrichmentStats::resolved); }

void IconRequests::count_error() { bump(&IconEnrichmentStats::errors); }

IconRequests& icon_requests(const AppHandle& app) { return *app.managed<IconRequests>(); }

void install_icon_requests_part(const AppHandle& app) { app.install_part<IconRequests>(); }

std::optional<std::string> request_app_icon(const AppHandle& app, std::string_view app_name,
                                            std::optional<int32_t> pid) {
  return icon_requests(app).request_app_icon(app, app_name, pid);
}

std::optional<std::string> app_icon_url_or_enqueue(Connection& db, const AppHandle& app,
                                                   std::string_view app_name) {
  return icon_requests(app).app_icon_url_or_enqueue(db, app, app_name);
}

IconStatsSnapshot icon_enrichment_stats_snapshot(const AppHandle& app) {
  return icon_requests(app).stats_snapshot();
}

Result<std::optional<std::string>> icon_cache_get(Connection& db, std::string_view key) {
  auto stmt = db.prepare_cached("SELECT icon_url FROM icon_cache WHERE cache_key = ?1");
  if (!stmt.ok()) return Error{fmt::format("icon_cache_get prepare {}: {}", key, stmt.error())};
  Statement& select = **stmt;
  Status bound = select.bind_text(1, key);
  if (!bound.ok()) return Error{fmt::format("icon_cache_get {}: {}", key, bound.error())};
  auto row = select.step();
  std::optional<std::string> url;
  if (row.ok() && *row) url = select.column_text(0);
  (void)select.reset();
  if (!row.ok()) return Error{fmt::format("icon_cache_get {}: {}", key, row.error())};
  return url;
}

void serialize_icon_stats(JsonObjectWriter& writer, const IconStatsSnapshot& snapshot) {
  JsonObjectWriter icons;
  icons.add("pending", snapshot.pending)
      .add("resolved", snapshot.counters.resolved)
      .add("cacheHits", snapshot.counters.cache_hits)
      .add("negativeHits", snapshot.counters.negative_hits)
      .add("errors", snapshot.counters.errors)
      .add("dropped", snapshot.counters.dropped);
  writer.add_raw("icons", icons.text());
}

std::optional<std::string> favicon_url(std::string_view domain) {
  auto normalized = normalize_domain(domain);
  if (!normalized) return std::nullopt;
  return fmt::format("{}/s2/favicons?domain={}&sz=64", kFaviconService,
                     percent_encode(*normalized));
}

}  // namespace vesperly
