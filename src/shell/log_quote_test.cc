#include "shell/log_quote.h"
#include "shell/main_window_routes.h"

#include <gtest/gtest.h>

#include <string>

namespace vesperly {
namespace {

// g++ 12 at -O2 reports a memcpy past a short string's inline buffer inside libstdc++'s
// operator+ on these temporaries, a known false positive of its bounds warnings.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
TEST(QuoteForLog, cuts_to_80_characters_then_escapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const Case& c : {
           Case{"plain", "plain"},
           Case{std::string(85, 'y'), std::string(80, 'y')},
           Case{std::string(79, 'e') + "ééé", std::string(79, 'e') + "é"},
           Case{"a\nb\r\tc", "a\\nb\\r\\tc"},
           Case{"it's \\ here", "it\\'s \\\\ here"},
           Case{std::string("\x01\x7f", 2), "\\x01\\x7F"},
           Case{"\xc2\x85 \xe2\x80\xa8", "\\u{0085} \\u{2028}"},
           Case{"bad \xff byte", "bad \xef\xbf\xbd byte"},
       }) {
    EXPECT_EQ(quote_for_log(c.in), c.out) << c.in;
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(QuoteForLog, a_refused_route_stays_on_one_line) {
  EXPECT_EQ(blocked_route_line("/evil\n[open_main_window_route] ok"),
            "[open_main_window_route] Blocked unrecognized route: \"/evil\\n[open_main_window_route] "
            "ok\"");
}

}  // namespace
}  // namespace vesperly
