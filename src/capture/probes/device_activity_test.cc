#include "capture/probes/device_activity.h"

#include <gtest/gtest.h>

#include "testing/fake_clock.h"
#include "testing/probe_fixture_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;

const json kFrontApp = {{"pid", 501}, {"name", "Code"}, {"frontmost", true}};
const json kBackgroundApp = {{"pid", 502}, {"name", "Notes"}};

struct DesktopCase {
  const char* name;
  json desktop;
  DeviceActivity expected;
  std::optional<FlushReason> reason;
};

class DeviceStates : public test::ProbeTest,
                     public ::testing::WithParamInterface<DesktopCase> {};

TEST_P(DeviceStates, probe_reads_lid_display_and_lock) {
  desktop(GetParam().desktop);
  DeviceActivity activity = probe_device_activity();
  EXPECT_EQ(activity, GetParam().expected);
  EXPECT_EQ(device_inactive_reason(activity), GetParam().reason);
}

json with(json base, const json& extra) {
  base.update(extra);
  return base;
}

const json kAwake = {{"processes", {kFrontApp}}};
const json kNobodyInFront = {{"processes", {kBackgroundApp}}};

INSTANTIATE_TEST_SUITE_P(
    Desktops, DeviceStates,
    ::testing::Values(
        DesktopCase{"in_use", kAwake, {false, false, false}, std::nullopt},
        // An external display keeps a closed laptop in use while an application is in front.
        DesktopCase{"lid_closed_external_display",
                    with(kAwake, {{"lidClosed", true}}),
                    {false, false, false},
                    std::nullopt},
        DesktopCase{"lid_closed_nothing_in_front",
                    with(kNobodyInFront, {{"lidClosed", true}}),
                    {true, false, false},
                    FlushReason::kLidClosed},
        DesktopCase{"lid_closed_display_asleep",
                    with(kAwake, {{"lidClosed", true}, {"displayAsleep", true}}),
                    {true, true, false},
                    FlushReason::kLidClosed},
        // The lock is not asked while the display sleeps.
        DesktopCase{"display_asleep_and_locked",
                    with(kAwake, {{"displayAsleep", true}, {"screenLocked", true}}),
                    {false, true, false},
                    FlushReason::kDisplaySleep},
        DesktopCase{"screen_locked",
                    with(kAwake, {{"screenLocked", true}}),
                    {false, false, true},
                    FlushReason::kScreenLocked},
        DesktopCase{"no_lid_at_all",
                    with(kAwake, {{"hasLid", false}}),
                    {false, false, false},
                    std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class DeviceProbe : public test::ProbeTest {
 protected:
  void no_display_answer(const std::string& match) { answer("ioreg", match, ""); }
};

TEST_F(DeviceProbe, screen_lock_script_is_sent_verbatim) {
  desktop(kAwake);
  probe_device_activity();
  const std::vector<std::string> sent = scripts();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(),
            "use framework \"ApplicationServices\"\n"
            "set d to current application's CGSessionCopyCurrentDictionary() as record\n"
            "try\n"
            "    return CGSSessionScreenIsLocked of d as integer\n"
            "on error\n"
            "    return 0\n"
            "end try");
}

TEST_F(DeviceProbe, backlight_answers_when_the_wrangler_does_not) {
  desktop(kAwake);
  answer("ioreg", "IODisplayWrangler", "+-o IODisplayWrangler\n  \"CurrentPowerState\" = 4x\n");
  answer("ioreg", "AppleBacklightDisplay", "  \"IODisplayParameters\" = {\"DSYP\"={}}\n");
  EXPECT_TRUE(probe_device_activity().display_asleep);
}

TEST_F(DeviceProbe, wrangler_power_state_of_zero_or_less_is_asleep) {
  desktop(kAwake);
  answer("ioreg", "IODisplayWrangler", "  \"CurrentPowerState\" = -1\n");
  EXPECT_TRUE(probe_device_activity().display_asleep);
  faults_ = json::object();
  answer("ioreg", "IODisplayWrangler", "  \"CurrentPowerState\" = +1\n");
  EXPECT_FALSE(probe_device_activity().display_asleep);
}

struct PmsetCase {
  std::string output;
  bool front_app;
  bool asleep;
};

class PmsetFallback : public DeviceProbe, public ::testing::WithParamInterface<PmsetCase> {};

TEST_P(PmsetFallback, decides_when_both_ioreg_sources_are_silent) {
  desktop(GetParam().front_app ? kAwake : kNobodyInFront);
  no_display_answer("IODisplayWrangler");
  no_display_answer("AppleBacklightDisplay");
  answer("pmset", "powerstate", GetParam().output);
  EXPECT_EQ(probe_device_activity().display_asleep, GetParam().asleep);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PmsetFallback,
    ::testing::Values(
        PmsetCase{"DRIVER INDEX MAX CURRENT\nIODisplayWrangler 0 4 4 USABLE\n", false, false},
        PmsetCase{"DRIVER INDEX MAX CURRENT\nIODisplayWrangler 0 4 1 SLEEP\n", true, true},
        // The header line is never read as a state, and short lines are skipped.
        PmsetCase{"a b c 0\nIODisplay 4\nIODisplayWrangler 0 4 3 DIM\n", false, false},
        // Nothing parsed: the front application decides.
        PmsetCase{"DRIVER INDEX MAX CURRENT\nIODisplayWrangler 0 4 x\n", true, false},
        PmsetCase{"DRIVER INDEX MAX CURRENT\nIODisplayWrangler 0 4 x\n", false, true},
        PmsetCase{"", false, true}, PmsetCase{"", true, false}));

// The ioreg answers of the lid and the display, read without running the tool.
struct IoregCase {
  const char* name;
  std::string output;
  bool lid_closed;
  std::optional<bool> wrangler_asleep;
  bool backlight_asleep;
};

class IoregAnswers : public ::testing::TestWithParam<IoregCase> {};

TEST_P(IoregAnswers, lid_and_display_power_readers) {
  const IoregCase& c = GetParam();
  EXPECT_EQ(lid_closed_from_ioreg(c.output), c.lid_closed);
  EXPECT_EQ(display_asleep_from_wrangler(c.output), c.wrangler_asleep);
  EXPECT_EQ(display_asleep_from_backlight(c.output), c.backlight_asleep);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, IoregAnswers,
    ::testing::Values(
        IoregCase{"empty", "", false, std::nullopt, false},
        IoregCase{"lid_closed",
                  "+-o AppleACPIPlatformExpert\n  {\n    \"AppleClamshellState\" = Yes\n"
                  "    \"AppleClamshellCausesSleep\" = Yes\n  }\n",
                  true, std::nullopt, false},
        // Another key saying Yes is not the lid.
        IoregCase{"lid_open",
                  "    \"AppleClamshellCausesSleep\" = Yes\n    \"AppleClamshellState\" = No\n",
                  false, std::nullopt, false},
        // Only the first line naming the key counts.
        IoregCase{"lid_first_line_decides",
                  "\"AppleClamshellState\" = No\n\"AppleClamshellState\" = Yes\n", false,
                  std::nullopt, false},
        IoregCase{"wrangler_awake", "  \"CurrentPowerState\" = 4\n  \"DevicePowerState\" = 0\n",
                  false, false, false},
        IoregCase{"wrangler_asleep", "  \"CurrentPowerState\" = 0\n", false, true, false},
        IoregCase{"wrangler_negative", "\"CurrentPowerState\" = -1", false, true, false},
        IoregCase{"wrangler_no_value", "  \"CurrentPowerState\"\n  \"CurrentPowerState\" = 0\n",
                  false, std::nullopt, false},
        IoregCase{"wrangler_not_a_number", "  \"CurrentPowerState\" = 4x\n", false, std::nullopt,
                  false},
        IoregCase{"backlight_asleep_any_case",
                  "  \"IODisplayParameters\" = {\"brightness\"={},\"DSYP\"={\"value\"=0}}\n", false,
                  std::nullopt, true},
        // The name unquoted is some other text.
        IoregCase{"backlight_unquoted", "  dsyp = 0\n", false, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

DeviceActivity g_next_probe;
int g_probes = 0;
DeviceActivity counting_probe() {
  ++g_probes;
  return g_next_probe;
}

TEST(DeviceActivityCache, reuses_a_reading_for_under_five_seconds_and_forgets_it_on_request) {
  g_probes = 0;
  g_next_probe = {false, false, true};
  test::FakeClock clock(1'700'000'000'000, 1);
  DeviceActivityCache cache(counting_probe);
  EXPECT_EQ(cache.current(clock), g_next_probe);
  g_next_probe = {};
  clock.advance_ms(4'999);
  EXPECT_EQ(cache.current(clock), (DeviceActivity{false, false, true}));
  EXPECT_EQ(g_probes, 1);
  clock.advance_ms(1);
  EXPECT_EQ(cache.current(clock), DeviceActivity{});
  EXPECT_EQ(g_probes, 2);
  cache.invalidate();
  EXPECT_EQ(cache.current(clock), DeviceActivity{});
  EXPECT_EQ(g_probes, 3);
}

}  // namespace
}  // namespace vesperly
