// Window titles cut into segments, and the filters that drop segments which only repeat the
// application's name or say nothing (a new tab, an inbox, a dashboard). The capture tick and the
// resolver share `split_window_title`.
// Thread-safety: pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/raw_app_snapshot.h"

namespace vesperly {

// White space runs collapsed to one space, then cut at every title separator (" — ", " – ",
// " - ", " | ", " • ", " · ", " › ", " :: ", tried in that order); pieces trimmed, empty ones
// dropped, duplicates and title order kept.
std::vector<std::string> split_window_title(std::string_view title);

// The first segment, as given, whose lower-cased form is neither the lower-cased app name nor
// contains it, and (unless shorter than 3 bytes) is not contained in it.
std::optional<std::string> first_segment_not_app_name(const std::vector<std::string>& segments,
                                                      std::string_view app_name_lower);

// The window title's segments without those that repeat the app name; empty without a title.
std::vector<std::string> title_segments_without_app(const RawAppSnapshot& snapshot);

// True when the title's letters-and-digits key is empty or a generic page name ("newtab",
// "inbox", "untitled", ...).
bool is_generic_title(std::string_view title);
// The same test of a key already made (alnum_lower_key).
bool is_generic_title_key(std::string_view key);

}  // namespace vesperly
