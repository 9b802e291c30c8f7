// Building AppleScript source from texts that come from outside (application, process and
// browser names), and the handler that keeps scripts' answers safe to split into lines and fields.
// Thread-safety: pure functions and constants.
#pragma once

#include <string>
#include <string_view>

namespace vesperly {

// The contents of an AppleScript string literal that reads back as `text`: backslashes and
// double quotes are escaped (backslash first) and control characters are dropped, so outside
// text can never end the literal early or break the script's line.
std::string applescript_string_contents(std::string_view text);

// An AppleScript handler `clean_field(t)` that turns t into text with every tab, line feed and
// carriage return replaced by a blank. Scripts whose answer is split at line feeds or tabs pass
// every text taken from another application through it, so a title or name cannot add records.
inline constexpr std::string_view kCleanFieldHandler =
    "on clean_field(t)\n"
    "    set t to t as text\n"
    "    set saved to AppleScript's text item delimiters\n"
    "    set AppleScript's text item delimiters to {tab, linefeed, return}\n"
    "    set parts to text items of t\n"
    "    set AppleScript's text item delimiters to \" \"\n"
    "    set t to parts as text\n"
    "    set AppleScript's text item delimiters to saved\n"
    "    return t\n"
    "end clean_field";

}  // namespace vesperly
