// Small text filters used on window titles and labels: dropping labels that merely repeat a
// reference text, and removing a numbered copy marker such as "(2)" from the end of a title.
// Thread-safety: pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesperly {

// Keeps, in order and unchanged, each label whose lower-cased form neither equals nor contains
// the lower-cased reference and, unless it is shorter than 3 bytes, is not contained in the
// reference. An empty reference is contained in every label and so removes them all.
std::vector<std::string> retain_distinct_labels(std::vector<std::string> labels,
                                                std::string_view reference);

// The text without trailing white space and, when it ends in `open` digits `close` (no digits
// allowed), without that suffix and the white space before it: "Notes (2)" -> "Notes", while
// "Notes (final)" stays. Only the last `open` of the text is considered.
std::string trim_bracketed_suffix(std::string_view text, char open, char close);

}  // namespace vesperly
