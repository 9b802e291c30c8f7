#include "capture/core/capture_settings.h"

#include <fmt/format.h>

#include "capture/core/exclusions.h"
#include "metadata/vocabulary.h"
#include "store/settings.h"

namespace vesperly {
namespace {

bool fresh(const std::optional<CaptureSettingsCache::Entry>& entry, int64_t now) {
  return entry.has_value() && now - entry->loaded_at_ms < kCaptureSettingsMaxAgeMs;
}

}  // namespace

Result<CaptureSettings> load_capture_settings(Connection& db) {
  CaptureSettings settings;
  VSP_ASSIGN_OR_RETURN(auto tracking, get_setting_string(db, SettingKey::kTrackingEnabled));
  settings.tracking_enabled = setting_text_is_true(tracking);
  VSP_ASSIGN_OR_RETURN(settings.private_mode, get_setting_bool(db, SettingKey::kPrivateMode));
  VSP_ASSIGN_OR_RETURN(auto level, get_setting_string(db, SettingKey::kCaptureLevel));
  settings.capture_level = capture_level_name(level);
  VSP_ASSIGN_OR_RETURN(auto lists, read_exclusion_lists(db));
  settings.excluded_apps = std::move(lists.apps);
  settings.excluded_domains = std::move(lists.domains);
  return settings;
}

CaptureSettingsCache::CaptureSettingsCache() : CaptureSettingsCache(system_clock(), db_read_lock) {}

CaptureSettingsCache::CaptureSettingsCache(const Clock& clock, ReadLock read_lock)
    : clock_(clock), read_lock_(std::move(read_lock)) {}

Result<CaptureSettings> CaptureSettingsCache::read(const AppHandle& app) {
  const int64_t now = clock_.now_ms();
  {
    auto entry = entry_.read("settings_cache read");
    if (!entry.ok()) return Error{std::move(entry).error()};
    if (fresh(**entry, now)) return (**entry)->settings;
  }

  auto entry = entry_.write("settings_cache write");
  if (!entry.ok()) return Error{std::move(entry).error()};
  // Another caller may have reloaded while this one waited for the write lock.
  if (fresh(**entry, clock_.now_ms())) return (**entry)->settings;

  CaptureSettings settings;
  {
    VSP_ASSIGN_OR_RETURN(auto reader, read_lock_(app));
    VSP_ASSIGN_OR_RETURN(settings, load_capture_settings(*reader));
  }
  **entry = Entry{settings, clock_.now_ms()};
  return settings;
}

void CaptureSettingsCache::clear() {
  if (auto entry = entry_.write("settings_cache write"); entry.ok()) (*entry)->reset();
}

Result<std::optional<CaptureSettingsCache::Entry>> CaptureSettingsCache::peek() {
  auto entry = entry_.read("settings_cache read");
  if (!entry.ok()) return Error{std::move(entry).error()};
  return **entry;
}

CaptureSettingsCache& settings_cache(const AppHandle& app) {
  return *app.managed<CaptureSettingsCache>();
}

Result<CaptureSettings> read_capture_settings(const AppHandle& app) {
  return settings_cache(app).read(app);
}

void clear_capture_settings_cache(const AppHandle& app) { settings_cache(app).clear(); }

}  // namespace vesperly
