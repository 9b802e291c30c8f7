#include "capture/meeting/meeting_hardware.h"

#include <array>
#include <string>

#include "base/strings.h"
#include "base/unicode_lower.h"
#include "platform/command_runner.h"

namespace vesperly {
namespace {

constexpr std::array<std::string_view, 3> kCameraDaemons = {"appleh13camerad", "VDCAssistant",
                                                            "avconferenced"};

// The registry prints its keys as "IOAudioStreamDirection" and "IOAudioEngineState"; the
// "acoustic" spelling is accepted too so that either form of the registry's output is read.
constexpr std::array<std::string_view, 2> kStreamDirectionKeys = {"\"ioaudiostreamdirection\"",
                                                                  "\"ioacousticstreamdirection\""};
constexpr std::array<std::string_view, 2> kEngineStateKeys = {"\"ioaudioenginestate\"",
                                                              "\"ioacousticenginestate\""};

}  // namespace

bool microphone_in_use_from_registry(std::string_view registry_text) {
  bool input_stream_open = false;
  size_t start = 0;
  while (start <= registry_text.size()) {
    size_t end = registry_text.find('\n', start);
    if (end == std::string_view::npos) end = registry_text.size();
    const std::string line = unicode_lower(registry_text.substr(start, end - start));
    start = end + 1;
    // Once an input stream shows up, every later line belongs to it.
    if (!input_stream_open && contains_any(line, kStreamDirectionKeys) && contains(line, "1")) {
      input_stream_open = true;
    }
    if (input_stream_open) {
      if (contains_any(line, kEngineStateKeys) && contains(line, "1")) return true;
      if (contains(line, "\"isrunning\"") && contains(line, "= yes")) return true;
    }
  }
  return false;
}

bool microphone_in_use() {
  auto out = run_command_stdout("ioreg", {"-r", "-c", "IOAudioDevice", "-d", "3"});
  return out && microphone_in_use_from_registry(*out);
}

bool camera_in_use() {
  for (std::string_view daemon : kCameraDaemons) {
    // run_command_stdout already trims and yields nothing for blank output.
    if (run_command_stdout("pgrep", {"-x", std::string(daemon)})) return true;
  }
  return false;
}

MeetingHardwareState probe_meeting_hardware() {
  MeetingHardwareState state;
  state.microphone = microphone_in_use();
  state.camera = camera_in_use();
  return state;
}

}  // namespace vesperly
