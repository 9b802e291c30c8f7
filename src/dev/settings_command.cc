// `vesperly-dev settings`: every row of local_settings, then the capture settings as the
// capture-settings cache serves them and the time the cache loaded them, as one JSON object.
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "capture/core/capture_settings.h"
#include "dev/commands.h"
#include "store/database.h"

namespace vesperly::dev {

int settings_command(const Args& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: vesperly-dev settings\n");
    return 2;
  }
  AppHandle app;
  RuntimeStopGuard stop_at_end(app);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  {
    auto db = db_read_lock(app);
    if (!db.ok()) {
      std::fprintf(stderr, "vesperly-dev: %s\n", db.error().c_str());
      return 1;
    }
    auto stmt = (*db)->prepare("SELECT key, value FROM local_settings ORDER BY key");
    if (!stmt.ok()) {
      std::fprintf(stderr, "vesperly-dev: settings: %s\n", stmt.error().c_str());
      return 1;
    }
    nlohmann::ordered_json rows = nlohmann::ordered_json::object();
    for (auto row = stmt->step(); row.ok() && *row; row = stmt->step()) {
      rows[stmt->column_text(0)] = stmt->column_text(1);
    }
    out["settings"] = std::move(rows);
  }

  // Read after the reader guard is released: a reload takes it itself.
  auto settings = read_capture_settings(app);
  if (!settings.ok()) {
    std::fprintf(stderr, "vesperly-dev: capture settings: %s\n", settings.error().c_str());
    return 1;
  }
  nlohmann::ordered_json capture = nlohmann::ordered_json::object();
  capture["trackingEnabled"] = settings->tracking_enabled;
  capture["privateMode"] = settings->private_mode;
  capture["captureLevel"] = settings->capture_level;
  capture["excludedApps"] = settings->excluded_apps;
  capture["excludedDomains"] = settings->excluded_domains;
  out["captureSettings"] = std::move(capture);
  auto entry = settings_cache(app).peek();
  out["cacheLoadedAtMs"] = entry.ok() && entry->has_value()
                               ? nlohmann::ordered_json((*entry)->loaded_at_ms)
                               : nlohmann::ordered_json(nullptr);
  std::cout << json_text(out) << '\n';
  return 0;
}

}  // namespace vesperly::dev
