// Tests on single labels and on lists of labels: whether a text reads as a file name or an issue
// key, and whether texts mention debugging work or a chat service. Word tests are plain
// substring tests, so a word inside a longer word counts.
// Thread-safety: pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesperly {

// A "." whose last part is at most 8 ASCII letters and digits (an empty last part counts).
bool looks_like_file_name(std::string_view text);

// The first white-space-separated token, stripped at both ends of everything but ASCII letters,
// digits and "-", is PREFIX-NUMBER: 2 to 10 uppercase ASCII letters, a "-", ASCII digits.
bool looks_like_issue_key(std::string_view text);

// The texts joined with spaces and lower-cased mention "debug", "test", "console" or "branch".
bool mentions_debug_work(const std::vector<std::string>& texts);

// The text, as given, mentions "slack", "discord", "teams" or "mattermost".
bool mentions_chat_service(std::string_view text);

}  // namespace vesperly
