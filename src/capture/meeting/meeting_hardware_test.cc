#include "capture/meeting/meeting_hardware.h"

#include <gtest/gtest.h>

#include "testing/probe_fixture_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;

struct RegistryCase {
  const char* name;
  const char* text;
  bool in_use;
};

class RegistryText : public ::testing::TestWithParam<RegistryCase> {};

TEST_P(RegistryText, engine_counts_only_after_an_input_stream) {
  EXPECT_EQ(microphone_in_use_from_registry(GetParam().text), GetParam().in_use);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, RegistryText,
    ::testing::Values(
        RegistryCase{"input_running",
                     "+-o IOAudioDevice\n{\n  \"IOAudioStreamDirection\" = 1\n"
                     "  \"IOAudioEngineState\" = 1\n}",
                     true},
        RegistryCase{"input_idle",
                     "{\n  \"IOAudioStreamDirection\" = 1\n  \"IOAudioEngineState\" = 0\n}", false},
        RegistryCase{"output_only",
                     "{\n  \"IOAudioStreamDirection\" = 0\n  \"IOAudioEngineState\" = 1\n}", false},
        // A running engine listed before any input stream belongs to an output device.
        RegistryCase{"engine_before_input",
                     "\"IOAudioEngineState\" = 1\n\"IOAudioStreamDirection\" = 1\n", false},
        RegistryCase{"running_flag", "\"IOAcousticStreamDirection\" = 1\n\"IsRunning\" = Yes\n",
                     true},
        RegistryCase{"running_flag_no", "\"IOAudioStreamDirection\" = 1\n\"IsRunning\" = No\n",
                     false},
        RegistryCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

class MeetingHardware : public test::ProbeTest {};

TEST_F(MeetingHardware, probes_read_the_simulated_machine) {
  desktop({{"audioInputOpen", true}, {"audioInputRunning", true}});
  EXPECT_EQ(probe_meeting_hardware(), (MeetingHardwareState{false, true}));

  desktop({{"processes", {{{"pid", 88}, {"name", "VDCAssistant"}, {"app", false}}}}});
  EXPECT_EQ(probe_meeting_hardware(), (MeetingHardwareState{true, false}));
}

TEST_F(MeetingHardware, camera_probe_stops_at_the_first_running_daemon) {
  desktop({{"processes", {{{"pid", 7}, {"name", "appleh13camerad"}, {"app", false}}}}});
  EXPECT_TRUE(camera_in_use());
  EXPECT_EQ(calls_of("pgrep").size(), 1u);
}

TEST_F(MeetingHardware, a_failing_tool_counts_as_not_in_use) {
  desktop({{"audioInputOpen", true},
           {"audioInputRunning", true},
           {"processes", {{{"pid", 88}, {"name", "VDCAssistant"}, {"app", false}}}}});
  home_.set_faults(
      {{"ioreg", {{"exit", 1}, {"stderr", "ioreg: denied\n"}}}, {"pgrep", {{"exit", 3}}}});
  EXPECT_EQ(probe_meeting_hardware(), (MeetingHardwareState{false, false}));
  EXPECT_EQ(calls_of("pgrep").size(), 3u);
}

}  // namespace
}  // namespace vesperly
