// The web addresses of video meetings: the join-link forms that mark any address as a meeting,
// and the extension-page checks that also name the meeting's service. Both read one table.
// Thread-safety: pure functions over constant data; any thread.
#pragma once

#include <optional>
#include <string_view>

namespace vesperly {

// Whether `url`, trimmed and lower-cased, holds one of the six join-link forms.
bool meeting_url_provider(std::string_view url);

// The service of a meeting page the browser extension reported ("Google Meet", "Microsoft
// Teams" or "Zoom", checked in that order), compared exactly as reported; nothing otherwise.
std::optional<std::string_view> meeting_page_provider(std::string_view url);

}  // namespace vesperly
