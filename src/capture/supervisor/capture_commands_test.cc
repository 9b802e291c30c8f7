#include "capture/supervisor/capture_commands.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "capture/supervisor/supervisor_control.h"
#include "testing/supervisor_test_support.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using test::FakeCapture;

struct StopCase {
  std::string name;
  std::optional<StopCaptureSupervisorArgs> args;
  CapturePausedReason paused;
  std::vector<std::string> notes;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopCommand : public ::testing::TestWithParam<StopCase> {
 protected:
  test::TempHome home_;
  AppHandle app_;
  FakeCapture fake_{app_};
};

TEST_P(StopCommand, maps_the_reason_and_closes_the_segment_only_when_one_was_given) {
  const StopCase& c = GetParam();
  fake_.hold_sleepers();
  ASSERT_TRUE(spawn_capture_supervisor(app_).ok());
  auto stopped = stop_capture_supervisor(app_, c.args);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_FALSE(stopped->running);
  EXPECT_EQ(stopped->paused_reason, c.paused);
  EXPECT_EQ(fake_.notes(), c.notes);
  EXPECT_EQ(*get_capture_supervisor_status(app_), *stopped);
}

const std::vector<std::string> kClosed(std::string reason) {
  return {"flush_open_segment " + reason, "refresh_boot_snapshot", "flush_write_queue"};
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, StopCommand,
    ::testing::Values(
        StopCase{"no_arguments", std::nullopt, CapturePausedReason::Stopped, {}},
        StopCase{"no_reason", StopCaptureSupervisorArgs{}, CapturePausedReason::Stopped, {}},
        StopCase{"stopped", StopCaptureSupervisorArgs{"stopped"}, CapturePausedReason::Stopped,
                 kClosed("stopped")},
        StopCase{"error", StopCaptureSupervisorArgs{"error"}, CapturePausedReason::Error,
                 kClosed("error")},
        StopCase{"capital_error", StopCaptureSupervisorArgs{"Error"}, CapturePausedReason::Stopped,
                 kClosed("Error")},
        StopCase{"tracking_disabled", StopCaptureSupervisorArgs{"tracking_disabled"},
                 CapturePausedReason::TrackingDisabled, kClosed("tracking_disabled")},
        StopCase{"private_mode", StopCaptureSupervisorArgs{"private_mode"},
                 CapturePausedReason::PrivateMode, kClosed("private_mode")}),
    [](const auto& info) { return info.param.name; });

TEST(CaptureCommands, without_a_database_the_commands_change_nothing) {
  AppHandle app;
  FakeCapture fake(app);
  setenv("HOME", "/nonexistent/\x01", 1);  // no application data directory can be made
  auto status = get_capture_supervisor_status(app);
  ASSERT_FALSE(status.ok());
  auto stopped = stop_capture_supervisor(app, StopCaptureSupervisorArgs{"error"});
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), status.error());
  EXPECT_TRUE(fake.notes().empty());
}

}  // namespace
}  // namespace vesperly
