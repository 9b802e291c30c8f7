// Test support: the names and printed forms of table-driven cases. A parameterised test's name
// may hold only ASCII letters, digits and '_'; a printed case keeps a little more so that a
// failing row is easy to find in the table.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace vesperly::test {

// A test name from a case's text: ASCII letters and digits kept, everything else "_".
inline std::string case_name(std::string_view text) {
  std::string name;
  for (char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += alnum ? c : '_';
  }
  return name;
}

// A case's text as printed beside its test: letters, digits and ":.-+" kept, everything else
// "_", and "empty" for an empty text.
inline std::string case_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == ':' || c == '.' || c == '-' || c == '+';
    out.push_back(keep ? c : '_');
  }
  return out.empty() ? "empty" : out;
}

}  // namespace vesperly::test
