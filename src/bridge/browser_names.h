// The key under which the browser extension's tab contexts are kept: a browser's display name
// trimmed and lower-cased, with the common aliases of one browser folded into one key.
// Thread-safety: pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vesperly {

// "Google Chrome", "Chromium" and "chrome" all give "chrome"; an unlisted name gives itself,
// trimmed of Unicode white space and lower-cased.
std::string normalize_browser_name(std::string_view name);

}  // namespace vesperly
