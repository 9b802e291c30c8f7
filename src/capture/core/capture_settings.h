// The capture settings (tracking, private mode, capture level, exclusions) that the capture
// supervisor consults on every tick, served from the runtime's cache that reloads from
// local_settings when empty or 5,000 ms old. It lives above the resolver vocabulary, which
// canonicalises the capture level, and above the exclusion lists it reads.
// Thread-safety: safe from any thread. Lock order: a reload holds the cache's write lock while
// it takes db_read_lock; the settings update takes db_write_lock before the cache's write lock.
// Never call read_capture_settings while holding db_read_lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/result.h"
#include "platform/app_handle.h"
#include "store/database.h"

namespace vesperly {

inline constexpr int64_t kCaptureSettingsMaxAgeMs = 5'000;

struct CaptureSettings {
  bool tracking_enabled = true;
  bool private_mode = false;
  std::string capture_level;  // one of the five canonical level names
  std::vector<std::string> excluded_apps;
  std::vector<std::string> excluded_domains;  // normalised, at most 64
};

// Reads the settings on a connection the caller holds.
Result<CaptureSettings> load_capture_settings(Connection& db);

class CaptureSettingsCache {
 public:
  using ReadLock = std::function<Result<DbGuard>(const AppHandle&)>;

  struct Entry {
    CaptureSettings settings;
    int64_t loaded_at_ms = 0;
  };

  CaptureSettingsCache();
  CaptureSettingsCache(const Clock& clock, ReadLock read_lock);

  // A copy of the cached settings, reloading them first when the entry is missing or 5,000 ms
  // old (a load time in the future counts as fresh). A failed reload returns its error and
  // leaves the entry as it was.
  Result<CaptureSettings> read(const AppHandle& app);
  // Empties the entry so the next read reloads; left alone when the lock is poisoned.
  void clear();
  // A copy of the entry as it stands, without reloading.
  Result<std::optional<Entry>> peek();

 private:
  const Clock& clock_;
  ReadLock read_lock_;
  // settings_cache: the entry and its load time. Lock order: this write lock, then
  // db_read_lock; db_write_lock, then this write lock.
  GuardedRw<std::optional<Entry>> entry_{LockRank::kCaptureSettingsCache};
};

// The settings_cache of `app`'s runtime, created on first use.
CaptureSettingsCache& settings_cache(const AppHandle& app);

Result<CaptureSettings> read_capture_settings(const AppHandle& app);

// The capture-settings update's step: the next read reloads at once.
void clear_capture_settings_cache(const AppHandle& app);

}  // namespace vesperly
