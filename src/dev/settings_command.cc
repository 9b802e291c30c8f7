// `vesperly-dev settings`: every row of local_settings, then the capture settings as the
// capture-settings cache serves them and the time the cache loaded them, as one JSON object.
#include <cstdio>
#include <iostream>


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
  JsonObjectWriter out;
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
    // Keys are the table's primary key, so each stands once.
    JsonObjectWriter rows;
    for (auto row = stmt->step(); row.ok() && *row; row = stmt->step()) {
      rows.add(stmt->column_text(0), stmt->column_text(1));
    }
    out.add_raw("settings", rows.text());
  }

  // Read after the reader guard is released: a reload takes it itself.
  auto settings = read_capture_settings(app);
  if (!settings.ok()) {
    std::fprintf(stderr, "vesperly-dev: capture settings: %s\n", settings.error().c_str());
    return 1;
  }
  out.add_raw("captureSettings", JsonObjectWriter()
                                     .add("trackingEnabled", settings->tracking_enabled)
                                     .add("privateMode", settings->private_mode)
                                     .add("captureLevel", settings->capture_level)
                                     .add("excludedApps", settings->excluded_apps)
                                     .add("excludedDomains", settings->excluded_domains)
                                     .text());
  auto entry = settings_cache(app).peek();
  if (entry.ok() && entry->has_value()) {
    out.add("cacheLoadedAtMs", (*entry)->loaded_at_ms);
  } else {
    out.add("cacheLoadedAtMs", nullptr);
  }
  std::cout << out.text() << '\n';
  return 0;
}

}  // namespace vesperly::dev
