#include "capture/probes/browser_tables.h"

#include <array>

namespace vesperly {
namespace {

constexpr std::array<std::string_view, 13> kChromiumBrowsers = {"Arc",
                                                                "Comet",
                                                                "Opera",
                                                                "Vivaldi",
                                                                "Thorium",
                                                                "SigmaOS",
                                                                "Chromium",
                                                                "Sidekick",
                                                                "Opera One",
                                                                "Google Chrome",
                                                                "Brave Browser",
                                                                "Microsoft Edge",
                                                                "Ungoogled Chromium"};

constexpr std::array<std::string_view, 13> kOtherBrowsers = {
    "Min",         "Nyxt",        "Orion",          "Safari",     "Floorp",
    "Firefox",     "Waterfox",    "LibreWolf",      "DuckDuckGo", "Zen Browser",
    "Tor Browser", "qutebrowser", "Mullvad Browser"};

}  // namespace

std::optional<std::string_view> chromium_browser_entry(std::string_view name) {
  for (std::string_view entry : kChromiumBrowsers) {
    if (entry == name) return entry;
  }
  return std::nullopt;
}

bool is_chromium_browser(std::string_view name) { return chromium_browser_entry(name).has_value(); }

bool is_browser_app(std::string_view name) {
  if (is_chromium_browser(name)) return true;
  for (std::string_view entry : kOtherBrowsers) {
    if (entry == name) return true;
  }
  return false;
}

}  // namespace vesperly
