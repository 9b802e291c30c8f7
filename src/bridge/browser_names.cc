#include "bridge/browser_names.h"

#include <array>
#include <utility>

#include "base/unicode_lower.h"
#include "base/utf8.h"

namespace vesperly {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kBrowserAliases = {{
    {"edge", "edge"},
    {"microsoft edge", "edge"},
    {"brave", "brave"},
    {"brave browser", "brave"},
    {"opera", "opera"},
    {"opera gx", "opera"},
    {"chrome", "chrome"},
    {"chromium", "chrome"},
    {"google chrome", "chrome"},
}};

}  // namespace

std::string normalize_browser_name(std::string_view name) {
  std::string lowered = unicode_lower(trim_unicode_white_space(name));
  for (const auto& [alias, key] : kBrowserAliases) {
    if (lowered == alias) return std::string(key);
  }
  return lowered;
}

}  // namespace vesperly
