#include "capture/probes/pass_probes.h"

#include <gtest/gtest.h>

#include "testing/probe_fixture_test_support.h"

namespace vesperly {
namespace {

TEST(ProcessTable, children_in_output_order_and_a_depth_first_walk) {
  auto children = parse_process_children(
      "  10     1\n  11    10\n  12    10\n  13    11\n junk\n  14  x\n  15    12\n  10    13\n");
  EXPECT_EQ(children[10], (std::vector<int64_t>{11, 12}));
  // The last child pushed is searched first; a loop back to the root is not followed.
  EXPECT_EQ(walk_descendants(children, 10), (std::vector<int64_t>{11, 12, 15, 13}));
  EXPECT_TRUE(walk_descendants(children, 99).empty());
}

class PassProbeMemo : public test::ProbeTest {};

TEST_F(PassProbeMemo, each_answer_is_asked_once_per_pass) {
  desktop({{"processes",
            {{{"pid", 10},
              {"name", "Terminal"},
              {"frontmost", true},
              {"cwd", "/w"},
              {"document", "/w/a.txt"}},
             {{"pid", 11}, {"ppid", 10}, {"name", "zsh"}, {"app", false}}}}});
  PassProbes probes;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(probes.cwd(10), "/w");
    EXPECT_EQ(probes.cwd(11), std::nullopt);
    EXPECT_EQ(probes.descendants(10), (std::vector<int64_t>{11}));
    EXPECT_EQ(probes.front_document(), "/w/a.txt");
    EXPECT_EQ(probes.executable_text(10), "Terminal");
  }
  EXPECT_EQ(calls_of("lsof").size(), 2u);
  EXPECT_EQ(calls_of("ps").size(), 2u);  // the process table and one comm=
  EXPECT_EQ(calls_of("osascript").size(), 1u);
  // A new pass asks again.
  PassProbes next;
  next.cwd(10);
  EXPECT_EQ(calls_of("lsof").size(), 3u);
}

}  // namespace
}  // namespace vesperly
