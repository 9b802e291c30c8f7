// Turning a captured application name into the path of its ".app" bundle: the bundle index of
// the application folders (filled once by the "app-bundle-index" scan), a search three levels
// deep, and last the `open -Ra` probe, at most once per name every 300,000 ms. Names compare
// through their bundle key, so case, spaces and punctuation do not matter.
// Thread-safety: every function from any thread. The index (reader-writer lock) and the probe
// times (mutex) each have their own lock, never held together, nor while folders are read or a
// tool runs (except the index's shared lock across its existence checks).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/guarded.h"

namespace vesperly {

inline constexpr int64_t kOpenProbeIntervalMs = 300'000;
inline constexpr int kBundleSearchDepth = 3;

// The name without every trailing ".app", then its ASCII letters and digits lowercased; for a
// name without any, "#" and the name without ".app" as it stands.
std::string bundle_key(std::string_view name);

// The name followed by ".app", then the name's aliases in table order.
std::vector<std::string> candidate_bundle_names(std::string_view app_name);

// Whether the name is a process that has no bundle of its own ("Electron", "loginwindow", ...).
bool is_app_name_without_bundle(std::string_view app_name);

// The folders searched for bundles, in order, built afresh on each call: the system's
// application folders, HOME/Applications and the Caskroom folders that exist.
std::vector<std::filesystem::path> application_dirs();

// The entry names of a folder in listing order, entries that cannot be read skipped; nothing
// for a folder that cannot be listed.
std::vector<std::string> list_dir_entries(const std::filesystem::path& folder);

// The first bundle, depth first in listing order, whose key is one of `keys`, at most `depth`
// levels below `folder`. A bundle folder is never searched inside.
std::optional<std::string> find_app_bundle_recursive(const std::filesystem::path& folder,
                                                     const std::vector<std::string>& keys,
                                                     int depth);

// The bundles lying directly in the folders, by key; the first folder (then the first entry in
// listing order) wins a shared key. Stops early, with what it has, once `stop` is raised.
std::unordered_map<std::string, std::string> scan_app_bundles(
    const std::vector<std::filesystem::path>& folders, const std::atomic<bool>* stop = nullptr);

// APP_BUNDLE_INDEX and APP_BUNDLE_OPEN_PROBES. The running application has one, reached as the
// application handle's managed AppBundleLookup; tests make their own with a fake clock.
class AppBundleLookup {
 public:
  AppBundleLookup();
  explicit AppBundleLookup(const Clock& clock);

  // A bundle path, or none; never fails.
  std::optional<std::string> resolve_app_bundle_path(std::string_view app_name);

  // The scan's one result; lookups use the index from then on.
  void store_index(std::unordered_map<std::string, std::string> index);
  bool index_stored();

 private:
  std::optional<std::string> from_index(const std::vector<std::string>& keys);
  std::optional<std::string> probe_with_open(const std::vector<std::string>& candidates);

  const Clock& clock_;
  // APP_BUNDLE_INDEX: bundle key -> path; absent until the scan stores it, then never changed.
  GuardedRw<std::optional<std::unordered_map<std::string, std::string>>> index_{
      LockRank::kAppBundleIndex};
  // APP_BUNDLE_OPEN_PROBES: plain name -> wall-clock ms of its last `open` probe; only grows.
  Guarded<std::unordered_map<std::string, int64_t>> open_probes_{LockRank::kAppBundleProbes};
};

// The body of the "app-bundle-index" thread: scans application_dirs() and stores the result.
void run_app_bundle_index(AppBundleLookup& lookup, const std::atomic<bool>* stop = nullptr);

}  // namespace vesperly
