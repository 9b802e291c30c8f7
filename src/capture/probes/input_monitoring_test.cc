#include "capture/probes/input_monitoring.h"

#include <gtest/gtest.h>

#include "testing/probe_fixture_test_support.h"

namespace vesperly {
namespace {

class InputMonitoring : public test::ProbeTest {};

TEST_F(InputMonitoring, asks_the_simulated_window_server_with_the_six_line_script) {
  desktop({{"inputMonitoring", true}});
  EXPECT_TRUE(input_monitoring_preflight());
  desktop({{"inputMonitoring", false}});
  EXPECT_FALSE(input_monitoring_preflight());
  ASSERT_EQ(scripts().size(), 2u);
  EXPECT_EQ(scripts()[0],
            "use framework \"ApplicationServices\"\ntry\n    return current application's "
            "CGPreflightListenEventAccess() as boolean\non error\n    return false\nend try");
}

struct PreflightCase {
  std::string output;
  int exit_status;
  bool granted;
};

class PreflightAnswer : public InputMonitoring,
                        public ::testing::WithParamInterface<PreflightCase> {};

TEST_P(PreflightAnswer, only_true_or_1_grants) {
  answer("osascript", "CGPreflightListenEventAccess", GetParam().output, GetParam().exit_status);
  EXPECT_EQ(input_monitoring_preflight(), GetParam().granted);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PreflightAnswer,
    ::testing::Values(PreflightCase{"true\n", 0, true}, PreflightCase{" 1 \n", 0, true},
                      PreflightCase{"True\n", 0, false}, PreflightCase{"false\n", 0, false},
                      PreflightCase{"11\n", 0, false}, PreflightCase{"", 0, false},
                      PreflightCase{"true\n", 1, false}));

}  // namespace
}  // namespace vesperly
