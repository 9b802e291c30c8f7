#include "capture/core/capture_debug_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vesperly {
namespace {

// Sets VESPERLY_CAPTURE_DEBUG for one test, or removes it.
class DebugVariable {
 public:
  explicit DebugVariable(const std::optional<std::string>& value) {
    if (value) {
      ::setenv("VESPERLY_CAPTURE_DEBUG", value->c_str(), 1);
    } else {
      ::unsetenv("VESPERLY_CAPTURE_DEBUG");
    }
  }
  ~DebugVariable() { ::unsetenv("VESPERLY_CAPTURE_DEBUG"); }
};

struct SwitchCase {
  std::optional<std::string> value;
  bool enabled;
};

class CaptureDebugSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(CaptureDebugSwitch, accepts_exactly_the_five_spellings) {
  DebugVariable variable(GetParam().value);
  EXPECT_EQ(capture_debug_enabled(), GetParam().enabled);

  ::testing::internal::CaptureStderr();
  capture_debug_log("tick ok no snapshot next=4000");
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, GetParam().enabled ? "[capture] tick ok no snapshot next=4000\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Values, CaptureDebugSwitch,
                         ::testing::Values(SwitchCase{"1", true}, SwitchCase{"true", true},
                                           SwitchCase{"TRUE", true}, SwitchCase{"yes", true},
                                           SwitchCase{"YES", true}, SwitchCase{"Yes", false},
                                           SwitchCase{"True", false}, SwitchCase{"on", false},
                                           SwitchCase{"2", false}, SwitchCase{"", false},
                                           SwitchCase{" 1", false}, SwitchCase{"\xff", false},
                                           SwitchCase{std::nullopt, false}));

TEST(CaptureDebugLog, follows_the_variable_of_the_running_process) {
  DebugVariable off(std::nullopt);
  ::testing::internal::CaptureStderr();
  capture_debug_log("first");
  ::setenv("VESPERLY_CAPTURE_DEBUG", "yes", 1);
  capture_debug_log("second");
  ::setenv("VESPERLY_CAPTURE_DEBUG", "no", 1);
  capture_debug_log("third");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[capture] second\n");
}

}  // namespace
}  // namespace vesperly
