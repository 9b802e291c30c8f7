#include "views/app_bundle_lookup.h"

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <system_error>
#include <utility>

#include "platform/command_runner.h"
#include "rules/domains.h"
#include "base/utf8.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;

struct BundleAlias {
  std::initializer_list<std::string_view> names;
  std::initializer_list<std::string_view> bundles;
};

// Applications whose bundle is named otherwise than the application; names compare exactly.
const std::array<BundleAlias, 25> kAppBundleAliases = {{
    {{"Code", "VS Code"}, {"Visual Studio Code.app"}},
    {{"Zoom"}, {"zoom.us.app"}},
    {{"Trae"}, {"Trae AI.app"}},
    {{"Teams", "MSTeams", "MS Teams", "Microsoft Teams"},
     {"Microsoft Teams.app", "Teams.app", "Microsoft Teams (work or school).app",
      "Microsoft Teams classic.app"}},
    {{"Kitty"}, {"kitty.app"}},
    {{"CLion"}, {"CLion Nova.app"}},
    {{"iTerm"}, {"iTerm2.app"}},
    {{"iTerm2"}, {"iTerm.app"}},
    {{"Craft"}, {"Craft - Docs and Notes.app"}},
    {{"Chrome"}, {"Google Chrome.app"}},
    {{"Cursor"}, {"Cursor Editor.app"}},
    {{"Things", "Things 3"}, {"Things3.app", "Things.app"}},
    {{"Alfred"}, {"Alfred 5.app", "Alfred 4.app"}},
    {{"Firefox"}, {"Firefox Developer Edition.app"}},
    {{"PyCharm"}, {"PyCharm CE.app"}},
    {{"wezterm-gui"}, {"WezTerm.app"}},
    {{"Windsurf"}, {"Windsurf Editor.app"}},
    {{"Vesperly", "Vesperly Desktop", "vesperly-desktop"},
     {"Vesperly.app", "Vesperly Desktop.app", "vesperly-desktop.app"}},
    {{"1Password"}, {"1Password 7.app"}},
    {{"IntelliJ IDEA"}, {"IntelliJ IDEA CE.app", "IntelliJ IDEA Ultimate.app"}},
    {{"Docker Desktop"}, {"Docker.app"}},
    {{"System Settings"}, {"System Preferences.app"}},
    {{"System Preferences"}, {"System Settings.app"}},
    {{"Microsoft Outlook"}, {"Outlook.app"}},
    {{"Brave Browser Beta", "Brave Browser Nightly"}, {"Brave Browser.app"}},
}};

constexpr std::array<std::string_view, 6> kAppNamesWithoutBundle = {
    "Electron", "extensions", "Extensions", "loginwindow", "SecurityAgent", "ScreenSaverEngine"};

bool ends_with_app(std::string_view name) {
  return name.size() >= 4 && name.substr(name.size() - 4) == ".app";
}

std::string_view without_app_suffixes(std::string_view name) {
  while (ends_with_app(name)) name.remove_suffix(4);
  return name;
}

// The file system reports metadata for the path, whatever kind of entry it is.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);  // follows symbolic links
}

}  // namespace

std::string bundle_key(std::string_view name) {
  std::string_view plain = without_app_suffixes(name);
  std::string key = alnum_lower_key(plain);
  // Without ASCII letters or digits every such bundle would share the empty key; the exact name
  // keeps them apart ("#" never occurs in a letters-and-digits key).
  if (key.empty()) return "#" + std::string(plain);
  return key;
}

std::vector<std::string> candidate_bundle_names(std::string_view app_name) {
  std::vector<std::string> candidates = {std::string(app_name) + ".app"};
  for (const BundleAlias& alias : kAppBundleAliases) {
    for (std::string_view name : alias.names) {
      if (name != app_name) continue;
      for (std::string_view bundle : alias.bundles) candidates.emplace_back(bundle);
    }
  }
  return candidates;
}

bool is_app_name_without_bundle(std::string_view app_name) {
  for (std::string_view name : kAppNamesWithoutBundle) {
    if (name == app_name) return true;
  }
  return false;
}

std::vector<fs::path> application_dirs() {
  std::vector<fs::path> dirs = {"/Applications", "/Applications/Utilities", "/System/Applications",
                                "/System/Applications/Utilities"};
  if (const char* home = std::getenv("HOME"); home != nullptr && is_valid_utf8(home)) {
    dirs.push_back(fs::path(home) / "Applications");
  }
  for (const char* cask : {"/opt/homebrew/Caskroom", "/usr/local/Caskroom"}) {
    if (path_exists(cask)) dirs.emplace_back(cask);
  }
  return dirs;
}

std::vector<std::string> list_dir_entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  return names;
}

std::optional<std::string> find_app_bundle_recursive(const fs::path& folder,
                                                     const std::vector<std::string>& keys,
                                                     int depth) {
  if (depth <= 0 || !is_folder(folder)) return std::nullopt;
  for (const std::string& entry : list_dir_entries(folder)) {
    fs::path path = folder / entry;
    if (!is_folder(path)) continue;
    std::string name = utf8_sanitize(entry);
    if (ends_with_app(name)) {
      const std::string key = bundle_key(name);
      for (const std::string& wanted : keys) {
        if (key == wanted) return path.string();
      }
      continue;  // a bundle is never searched inside
    }
    if (auto found = find_app_bundle_recursive(path, keys, depth - 1)) return found;
  }
  return std::nullopt;
}

std::unordered_map<std::string, std::string> scan_app_bundles(const std::vector<fs::path>& folders,
                                                              const std::atomic<bool>* stop) {
  std::unordered_map<std::string, std::string> index;
  for (const fs::path& folder : folders) {
    for (const std::string& entry : list_dir_entries(folder)) {
      if (stop != nullptr && stop->load()) return index;
      fs::path path = folder / entry;
      if (!is_folder(path)) continue;
      if (!is_valid_utf8(entry) || !ends_with_app(entry)) continue;
      index.emplace(bundle_key(entry), path.string());  // an earlier entry keeps its key
    }
  }
  return index;
}

AppBundleLookup::AppBundleLookup() : AppBundleLookup(system_clock()) {}

AppBundleLookup::AppBundleLookup(const Clock& clock) : clock_(clock) {}

void AppBundleLookup::store_index(std::unordered_map<std::string, std::string> index) {
  if (auto cell = index_.write("app bundle index"); cell.ok()) **cell = std::move(index);
}

bool AppBundleLookup::index_stored() {
  auto cell = index_.read("app bundle index");
  return cell.ok() && (*cell)->has_value();
}

std::optional<std::string> AppBundleLookup::from_index(const std::vector<std::string>& keys) {
  auto cell = index_.read("app bundle index");
  if (!cell.ok() || !(*cell)->has_value() || (**cell)->empty()) return std::nullopt;
  const auto& index = ***cell;
  for (const std::string& key : keys) {
    auto it = index.find(key);
    // A bundle removed since the scan is passed over; the search may still find another.
    if (it != index.end() && path_exists(it->second)) return it->second;
  }
  return std::nullopt;
}

std::optional<std::string> AppBundleLookup::probe_with_open(
    const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    const std::string plain(without_app_suffixes(candidate));
    // A captured name must never become an option of the tool.
    if (!plain.empty() && plain[0] == '-') continue;
    {
      auto probes = open_probes_.lock("app bundle open probes");
      if (!probes.ok()) continue;
      const int64_t now = clock_.now_ms();
      auto it = (*probes)->find(plain);
      if (it != (*probes)->end() && now - it->second < kOpenProbeIntervalMs) continue;
      // Recorded before the probe, so two lookups of one name never both run it.
      (**probes)[plain] = now;
    }
    auto out = run_command("open", {"-Ra", plain});
    if (!out.ok() || !out->succeeded()) continue;
    std::string text = utf8_sanitize(out->stdout_text);
    fs::path path(std::string(trim_unicode_white_space(text)));
    if (!path.empty() && path_exists(path) && path.extension() == ".app") return path.string();
  }
  return std::nullopt;
}

std::optional<std::string> AppBundleLookup::resolve_app_bundle_path(std::string_view app_name) {
  if (is_app_name_without_bundle(app_name)) return std::nullopt;
  const std::vector<std::string> candidates = candidate_bundle_names(app_name);
  std::vector<std::string> keys;
  for (const std::string& candidate : candidates) keys.push_back(bundle_key(candidate));

  if (auto indexed = from_index(keys)) return indexed;
  for (const fs::path& folder : application_dirs()) {
    if (auto found = find_app_bundle_recursive(folder, keys, kBundleSearchDepth)) return found;
  }
  return probe_with_open(candidates);
}

void run_app_bundle_index(AppBundleLookup& lookup, const std::atomic<bool>* stop) {
  lookup.store_index(scan_app_bundles(application_dirs(), stop));
}

}  // namespace vesperly
