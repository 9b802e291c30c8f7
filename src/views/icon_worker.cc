#include "views/icon_worker.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "base/json_text.h"
#include "store/database.h"
#include "views/app_bundle_lookup.h"
#include "events/dom_events.h"
#include "views/icon_conversion.h"
#include "events/runtime_events.h"

namespace vesperly {

Status icon_cache_put(Connection& db, std::string_view key, std::string_view url, int64_t now_ms) {
  auto stmt = db.prepare_cached(
      "INSERT INTO icon_cache (cache_key, icon_url, updated_at_ms) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(cache_key) DO UPDATE SET icon_url = excluded.icon_url, "
      "updated_at_ms = excluded.updated_at_ms");
  if (!stmt.ok()) return Error{fmt::format("icon_cache_put prepare {}: {}", key, stmt.error())};
  Statement& upsert = **stmt;
  Status ran = upsert.bind_text(1, key);
  if (ran.ok()) ran = upsert.bind_text(2, url);
  if (ran.ok()) ran = upsert.bind_int64(3, now_ms);
  if (ran.ok()) ran = upsert.run();
  (void)upsert.reset();
  if (!ran.ok()) return Error{fmt::format("icon_cache_put {}: {}", key, ran.error())};
  return Ok();
}

IconWorker::IconWorker(AppHandle app, IconWorkerOptions options)
    : app_(std::move(app)),
      icons_(options.icons != nullptr ? *options.icons : icon_requests(app_)),
      images_(options.images != nullptr ? std::move(options.images)
                                        : std::make_shared<NoIconImages>()),
      clock_(options.clock != nullptr ? *options.clock : system_clock()) {}

std::optional<std::string> IconWorker::first_icon(const IconRequest& request,
                                                  const std::string& key) {
  std::optional<std::string> bundle =
      app_.managed<AppBundleLookup>()->resolve_app_bundle_path(request.app_name);
  if (bundle) {
    // Only the one icon file found is tried; when it fails the workspace icon comes next.
    if (auto file = bundle_icon_file(*bundle)) {
      if (auto url = convert_icon_to_png_data_url(request.app, key, *file)) return url;
    }
    if (auto tiff = images_->workspace_icon_tiff(*bundle)) {
      if (auto url = convert_tiff_to_png_data_url(request.app, key, *tiff)) return url;
    }
  }
  if (request.pid) {
    if (auto tiff = images_->running_app_icon_tiff(*request.pid)) {
      if (auto url = convert_tiff_to_png_data_url(request.app, key, *tiff)) return url;
    }
  }
  return std::nullopt;
}

void IconWorker::succeed(const IconRequest& request, const std::string& key,
                         const std::string& url) {
  icons_.remember_url(key, url);
  // The row only saves a later start the conversion; the icon is delivered without it.
  (void)with_db_writer(request.app, [&](Connection& db) {
    return icon_cache_put(db, key, url, clock_.now_ms());
  });
  icons_.finish_request(key);
  icons_.count_resolved();
  publish_runtime_event(request.app, "icon", IconResolved{request.app_name});
  JsonObjectWriter detail;
  detail.add("appName", request.app_name).add("iconUrl", url);
  emit_dom_event_with_detail_text(request.app, "vesperly:icon-resolved", detail.text());
}

void IconWorker::fail(const std::string& key) {
  icons_.record_failure(key);
  icons_.finish_request(key);
  icons_.count_error();
}

IconOutcome IconWorker::serve(const IconRequest& request) {
  const std::string key = icon_key(request.app_name);
  if (icons_.finish_if_cached(key)) return IconOutcome::kSkipped;
  if (auto url = first_icon(request, key)) {
    succeed(request, key, *url);
    return IconOutcome::kResolved;
  }
  fail(key);
  return IconOutcome::kFailed;
}

void IconWorker::run(Receiver<IconRequest>& receiver, const std::atomic<bool>& stop) {
  while (!stop.load()) {
    std::optional<IconRequest> request = receiver.recv();
    if (!request) break;
    // A stop raised while this request waited leaves it unserved.
    if (stop.load()) break;
    serve(*request);
  }
  std::fprintf(stderr, "[icon-enrichment] worker thread exiting\n");
}

}  // namespace vesperly
