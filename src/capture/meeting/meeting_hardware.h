// The hardware side of meeting detection: whether an audio input engine runs (from the audio
// device registry) and whether a camera daemon runs. A tool that cannot run or prints nothing
// counts as "not in use".
// Thread-safety: stateless; each call blocks while its child processes run.
#pragma once

#include <string_view>

namespace vesperly {

struct MeetingHardwareState {
  bool camera = false;
  bool microphone = false;

  bool operator==(const MeetingHardwareState&) const = default;
};

// Reads the audio device registry's tree output: true when, after the first line that opens an
// input stream, an engine-state line reads 1 or a running line reads yes.
bool microphone_in_use_from_registry(std::string_view registry_text);

// Asks the audio device registry ("ioreg").
bool microphone_in_use();
// Looks for the camera daemons by exact name ("pgrep"), stopping at the first that runs.
bool camera_in_use();

// Both probes: the microphone first, then the camera.
MeetingHardwareState probe_meeting_hardware();

}  // namespace vesperly
