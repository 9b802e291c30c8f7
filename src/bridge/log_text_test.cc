#include "bridge/log_text.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

TEST(LogEscape, keeps_printable_text_and_escapes_what_could_forge_a_line) {
  struct Row {
    const char* name;
    std::string input;
    std::string shown;
  } rows[] = {
      {"plain", "tab-42", "tab-42"},
      {"unicode kept", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"line feed", "a\n[bridge] forged", "a\\n[bridge] forged"},
      {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
      {"backslash", "a\\n", "a\\\\n"},
      {"escape byte", "a\x1b[31m", "a\\x1b[31m"},
      {"invalid utf-8", "a\xff", "a\\xff"},
      {"line separator", "a\xe2\x80\xa8", "a\\xe2\\x80\\xa8"},
  };
  for (const Row& row : rows) EXPECT_EQ(log_escape(row.input), row.shown) << row.name;
}

}  // namespace
}  // namespace vesperly
