// What gates a tick: an inactive device (lid, display, lock) and deep idleness close the
// segment with their reason, tracking turned off holds it, unreadable settings fail the tick and
// an excluded front application is never stored.
#include "capture/tick/capture_tick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/core/capture_settings.h"
#include "testing/away_tick_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;
using test::CaptureTick;

struct DeviceGateCase {
  const char* reason;
  json desktop;
};

class DeviceGates : public CaptureTick, public ::testing::WithParamInterface<DeviceGateCase> {};

TEST_P(DeviceGates, an_inactive_device_closes_the_segment_with_its_reason_and_gap) {
  const int64_t seen = open_and_extend();
  desktop(GetParam().desktop);
  advance(5'000);  // past the device cache
  auto result = tick();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result.value());
  auto stored = blocks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["ended_by"], GetParam().reason);
  EXPECT_EQ(gaps(), (std::vector<json>{{{"started_at_ms", seen},
                                        {"ended_at_ms", now()},
                                        {"gap_type", GetParam().reason}}}));
  // The device stays inactive: later ticks gate without another block or gap.
  advance(5'000);
  EXPECT_FALSE(tick().value());
  EXPECT_EQ(blocks().size(), 1u);
  EXPECT_EQ(gaps().size(), 1u);
}

json changed(json base, const json& extra) {
  base.update(extra);
  return base;
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, DeviceGates,
    ::testing::Values(
        DeviceGateCase{"lid_closed",
                       {{"idleSeconds", 120},
                        {"lidClosed", true},
                        {"processes", {{{"pid", 700}, {"name", "Code"}}}}}},
        DeviceGateCase{"display_sleep", changed(test::front_window("Code", "main.cc", 120),
                                                {{"displayAsleep", true}})},
        DeviceGateCase{"screen_locked", changed(test::front_window("Code", "main.cc", 120),
                                                {{"screenLocked", true}})}),
    [](const auto& info) { return std::string(info.param.reason); });

TEST_F(CaptureTick, deep_idle_starts_at_three_hundred_seconds_and_leaves_no_gap) {
  desktop(test::front_window("Code", "main.cc", 299));
  ASSERT_TRUE(tick().value());
  advance(5'000);
  desktop(test::front_window("Code", "main.cc", 300));
  EXPECT_FALSE(tick().value());
  EXPECT_FALSE(open_segment());
  auto stored = blocks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["ended_by"], "deep_idle");
  EXPECT_TRUE(gaps().empty());
}

TEST_F(CaptureTick, an_unreadable_idle_time_counts_as_deep_idle) {
  ASSERT_TRUE(tick().value());
  advance(4'000);
  home.set_faults({{"ioreg", {{"match", "IOHIDSystem"}, {"stdout", ""}}}});
  EXPECT_FALSE(tick().value());
  auto stored = blocks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["ended_by"], "deep_idle");
}

TEST_F(CaptureTick, tracking_disabled_gates_without_closing_the_segment) {
  ASSERT_TRUE(tick().value());
  CaptureSettings off;
  off.tracking_enabled = false;
  off.capture_level = "domain_only";
  use_settings(off);
  advance(4'000);
  EXPECT_FALSE(tick().value());
  EXPECT_TRUE(open_segment());
  EXPECT_TRUE(blocks().empty());
}

TEST_F(CaptureTick, settings_that_cannot_be_read_fail_the_tick) {
  env_->read_settings = [](const AppHandle&) -> Result<CaptureSettings> {
    return Error{"settings: unavailable"};
  };
  auto result = tick();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "settings: unavailable");
}

TEST_F(CaptureTick, an_excluded_front_application_is_never_stored) {
  CaptureSettings settings;
  settings.capture_level = "domain_only";
  settings.excluded_apps = {"code"};
  ASSERT_TRUE(tick().value());  // opened before the exclusion was set
  use_settings(settings);
  advance(4'000);
  EXPECT_FALSE(tick().value());
  EXPECT_FALSE(open_segment());
  advance(4'000);
  EXPECT_FALSE(tick().value());
  auto stored = blocks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["ended_by"], "excluded_context");
  EXPECT_TRUE(stored_segment().empty());
}

}  // namespace
}  // namespace vesperly
