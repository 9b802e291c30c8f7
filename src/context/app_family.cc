#include "context/app_family.h"

#include <array>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/strings.h"
#include "base/utf8.h"
#include "context/text_fold.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 1> kElectronFrameworks = {"Electron Framework.framework"};
constexpr std::array<std::string_view, 2> kChromiumFrameworks = {
    "Chromium Framework.framework", "Chromium Embedded Framework.framework"};
constexpr std::array<std::string_view, 1> kWebkitFrameworks = {"WebKit.framework"};
constexpr std::array<std::string_view, 2> kGeckoFrameworks = {"XUL.framework", "libxul.dylib"};

// Chromium web-app shims carry these in their property list.
constexpr std::array<std::string_view, 3> kWebAppMarkers = {
    "org.chromium.extension", "org.chromium.shortcut", "<string>Cr24</string>"};

constexpr std::array<std::string_view, 14> kChromiumBundleIds = {
    "com.google.Chrome",          "com.google.Chrome.canary",  "com.brave.Browser",
    "com.brave.Browser.beta",     "com.brave.Browser.nightly", "com.vivaldi.Vivaldi",
    "app.zen-browser.zen",        "ai.perplexity.comet",       "com.microsoft.edgemac",
    "com.microsoft.edgemac.Beta", "org.chromium.Chromium",     "com.operasoftware.Opera",
    "com.operasoftware.OperaGX",  "company.thebrowser.Browser"};
constexpr std::array<std::string_view, 2> kWebkitBundleIds = {"com.apple.Safari",
                                                              "com.apple.SafariTechnologyPreview"};
constexpr std::array<std::string_view, 2> kWebkitWords = {"orion", "webkit"};
constexpr std::array<std::string_view, 5> kGeckoWords = {"firefox", "waterfox", "librewolf", "zen",
                                                         "mozilla"};

// Bundle identifier -> display name; an empty name stands for "known, but no name of its own".
// The Kitty and Ghostty terminals are listed under their public identifiers. The browsers
// published under individual developers' own reverse-domain prefixes are left out: their exact
// identifiers are not known here, so they fall through to the executable path and process name.
constexpr std::pair<std::string_view, std::string_view> kKnownApps[] = {
    {"MSTeams", "Microsoft Teams"},
    {"com.microsoft.teams", "Microsoft Teams"},
    {"com.microsoft.Teams", "Microsoft Teams"},
    {"com.microsoft.teams2", "Microsoft Teams"},
    {"com.microsoft.teams2.notificationcenter", "Microsoft Teams"},
    {"com.microsoft.Word", "Microsoft Word"},
    {"com.microsoft.Excel", "Microsoft Excel"},
    {"com.microsoft.Powerpoint", "Microsoft PowerPoint"},
    {"com.microsoft.Outlook", "Microsoft Outlook"},
    {"com.microsoft.onenote.mac", "Microsoft OneNote"},
    {"com.microsoft.edgemac", "Microsoft Edge"},
    {"com.microsoft.edgemac.Beta", "Microsoft Edge"},
    {"com.microsoft.VSCode", "VS Code"},
    {"com.microsoft.VSCodeInsiders", "VS Code"},
    {"com.brave.Browser", "Brave"},
    {"com.brave.Browser.beta", "Brave"},
    {"com.brave.Browser.nightly", "Brave"},
    {"app.zen-browser.zen", "Zen"},
    {"ai.perplexity.comet", "Comet"},
    {"com.vivaldi.Vivaldi", "Vivaldi"},
    {"org.chromium.Chromium", "Chromium"},
    {"com.operasoftware.Opera", "Opera"},
    {"com.operasoftware.OperaGX", "Opera"},
    {"company.thebrowser.Browser", "Arc"},
    {"com.sublimetext.4", "Sublime Text"},
    {"com.sublimetext.3", "Sublime Text"},
    {"dev.zed.Zed", "Zed"},
    {"dev.zed.Zed-Preview", "Zed"},
    {"com.jetbrains.pycharm", "PyCharm"},
    {"com.jetbrains.pycharm.ce", "PyCharm"},
    {"com.jetbrains.intellij", "IntelliJ IDEA"},
    {"com.jetbrains.intellij.ce", "IntelliJ IDEA"},
    {"com.jetbrains.WebStorm", "WebStorm"},
    {"com.github.atom", "Atom"},
    {"com.apple.Terminal", "Terminal"},
    {"com.googlecode.iterm2", "iTerm2"},
    {"co.zeit.hyper", "Hyper"},
    {"net.kovidgoyal.kitty", "Kitty"},
    {"com.mitchellh.ghostty", "Ghostty"},
    {"com.figma.Desktop", "Figma"},
    {"com.bohemiancoding.sketch3", "Sketch"},
    {"com.adobe.Photoshop", "Photoshop"},
    {"com.adobe.illustrator", "Illustrator"},
    {"com.tinyspeck.slackmacgap", "Slack"},
    {"com.discord.Discord", "Discord"},
    {"com.hnc.Discord", "Discord"},
    {"com.telegram.desktop", "Telegram"},
    {"ru.keepcoder.Telegram", "Telegram"},
    {"org.whispersystems.signal-desktop", "Signal"},
    {"com.skype.skype", "Skype"},
    {"us.zoom.xos", "Zoom"},
    {"us.zoom.videomeeting", "Zoom"},
    {"com.spotify.client", "Spotify"},
    {"com.apple.Music", "Music"},
    {"com.apple.Notes", "Notes"},
    {"com.apple.reminders", "Reminders"},
    {"com.apple.iCal", "Calendar"},
    {"com.apple.finder", "Finder"},
    {"md.obsidian", "Obsidian"},
    {"com.electron.logseq", "Logseq"},
    {"notion.id", "Notion"},
    {"com.todesktop.230313mzl4w4u92", "Notion"},
    {"com.linear", "Linear"},
    {"com.google.Chrome", ""},
    {"com.google.Chrome.canary", ""},
    {"com.apple.Safari", ""},
    {"com.apple.SafariTechnologyPreview", ""},
};

constexpr std::pair<std::string_view, std::string_view> kCanonicalNames[] = {
    {"Code", "VS Code"},
    {"code", "VS Code"},
    {"Visual Studio Code", "VS Code"},
    {"Code - Insiders", "VS Code Insiders"},
    {"teams", "Microsoft Teams"},
    {"Teams", "Microsoft Teams"},
    {"MSTeams", "Microsoft Teams"},
    {"MS Teams", "Microsoft Teams"},
    {"MSWord", "Microsoft Word"},
    {"MS Word", "Microsoft Word"},
    {"MSExcel", "Microsoft Excel"},
    {"MS Excel", "Microsoft Excel"},
    {"MSOutlook", "Microsoft Outlook"},
    {"MS Outlook", "Microsoft Outlook"},
    {"MSPowerPoint", "Microsoft PowerPoint"},
    {"MS PowerPoint", "Microsoft PowerPoint"},
    {"Google Chrome", "Chrome"},
};

constexpr std::array<std::string_view, 4> kHelperSuffixes = {" Helper (Renderer)", " Helper (GPU)",
                                                             " Helper (Plugin)", " Helper"};

template <size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& list) {
  for (std::string_view entry : list) {
    if (entry == text) return true;
  }
  return false;
}

// An executable path as the shell would have quoted it: trimmed, "\ " read as a space.
std::string unescaped_path(std::string_view path) {
  return replace_all(trim_unicode_white_space(path), "\\ ", " ");
}

bool has_app_extension(const std::string& component) {
  const size_t dot = component.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return equals_ignore_ascii_case(std::string_view(component).substr(dot + 1), "app");
}

// The last piece (split at "/" and "\") that is not blank, trimmed.
std::optional<std::string> last_named_piece(std::string_view text) {
  auto pieces = split_at_any(text, "/\\");
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    if (!is_blank(*it)) return std::string(trim_unicode_white_space(*it));
  }
  return std::nullopt;
}

// The property list holds a Chromium web-app marker. A binary or unreadable list is skipped.
bool plist_marks_web_app(const fs::path& bundle) {
  std::ifstream in(bundle / "Contents" / "Info.plist", std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  const std::string plist = text.str();
  return is_valid_utf8(plist) && contains_any(plist, kWebAppMarkers);
}

struct Family {
  AppFamily family;
  std::optional<BrowserEngine> engine;
};

Family detect_family(std::optional<std::string_view> bundle_id,
                     std::optional<std::string_view> executable_path) {
  const std::optional<fs::path> bundle =
      executable_path ? enclosing_app_bundle(*executable_path) : std::nullopt;
  const Family chromium{AppFamily::kChromium, BrowserEngine::kChromium};
  const Family webkit{AppFamily::kWebkit, BrowserEngine::kWebkit};
  const Family gecko{AppFamily::kGecko, BrowserEngine::kGecko};
  if (bundle_has_framework(bundle, kElectronFrameworks)) {
    return {AppFamily::kElectron, BrowserEngine::kChromium};
  }
  if (bundle_has_framework(bundle, kChromiumFrameworks)) return chromium;
  if (bundle && plist_marks_web_app(*bundle)) return chromium;
  if (bundle_id) {
    if (is_one_of(*bundle_id, kChromiumBundleIds) || contains(*bundle_id, "chrom")) {
      return chromium;
    }
    if (bundle_has_framework(bundle, kWebkitFrameworks)) return webkit;
    if (is_one_of(*bundle_id, kWebkitBundleIds) || contains_any(*bundle_id, kWebkitWords)) {
      return webkit;
    }
    if (bundle_has_framework(bundle, kGeckoFrameworks)) return gecko;
    if (contains_any(*bundle_id, kGeckoWords)) return gecko;
    return {AppFamily::kNative, std::nullopt};
  }
  if (bundle_has_framework(bundle, kWebkitFrameworks)) return webkit;
  if (bundle_has_framework(bundle, kGeckoFrameworks)) return gecko;
  if (executable_path) return {AppFamily::kNative, std::nullopt};
  return {AppFamily::kUnknown, std::nullopt};
}

std::optional<std::string> name_from_executable(std::string_view executable_path) {
  if (is_blank(executable_path)) return std::nullopt;
  const std::string path = unescaped_path(executable_path);
  constexpr std::string_view kMacosFolder = ".app/Contents/MacOS/";
  if (size_t at = path.find(kMacosFolder); at != std::string::npos) {
    auto name = last_named_piece(std::string_view(path).substr(0, at));
    if (name && !name->empty()) return name;
  }
  auto leaf = last_named_piece(path);
  if (!leaf) return std::nullopt;
  std::string name = *leaf;
  for (std::string_view suffix : kHelperSuffixes) name = replace_all(name, suffix, "");
  name = std::string(trim_unicode_white_space(name));
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

std::optional<fs::path> enclosing_app_bundle(std::string_view executable_path) {
  fs::path path(unescaped_path(executable_path));
  while (!path.empty()) {
    if (has_app_extension(path.filename().string())) return path;
    fs::path parent = path.parent_path();
    if (parent == path) break;
    path = std::move(parent);
  }
  return std::nullopt;
}

bool bundle_has_framework(const std::optional<fs::path>& bundle,
                          std::span<const std::string_view> names) {
  if (!bundle) return false;
  for (std::string_view name : names) {
    std::error_code error;
    if (fs::exists(*bundle / "Contents" / "Frameworks" / fs::path(name), error)) return true;
  }
  return false;
}

std::optional<std::string> known_app_by_bundle_id(std::optional<std::string_view> bundle_id) {
  if (!bundle_id) return std::nullopt;
  for (const auto& [key, name] : kKnownApps) {
    if (key == *bundle_id) {
      if (name.empty()) return std::nullopt;
      return std::string(name);
    }
  }
  return std::nullopt;
}

std::string canonical_app_name(std::string_view name) {
  for (const auto& [text, display] : kCanonicalNames) {
    if (text == name) return std::string(display);
  }
  return std::string(trim_unicode_white_space(name));
}

AppProfile detect_app_family(std::string_view app_name, std::optional<std::string_view> bundle_id,
                             std::optional<std::string_view> executable_path,
                             std::optional<std::string_view> process_name) {
  const Family family = detect_family(bundle_id, executable_path);
  AppProfile profile;
  profile.family = family.family;
  profile.engine = family.engine;
  if (auto known = known_app_by_bundle_id(bundle_id)) {
    profile.name = std::move(*known);
  } else if (auto from_path =
                 executable_path ? name_from_executable(*executable_path) : std::nullopt) {
    profile.name = std::move(*from_path);
  } else if (process_name) {
    profile.name = canonical_app_name(*process_name);
  } else {
    profile.name = canonical_app_name(app_name);
  }
  return profile;
}

}  // namespace vesperly
