// The parts of the simulated desktop (MACSIM_HOME/desktop.json) that the capture side's tools
// answer from: the running processes with their windows, browsers' front tabs, the media player,
// idle time, lid, display, screen lock, audio input, the input-monitoring answer and the
// platform identifier. The file's format is described in README.md. A missing file is an empty
// desktop; a member of the wrong kind is an error naming it.
// Thread-safety: no process-wide state; each call reads the file under a shared flock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace vesperly::macsim {

struct SimWindow {
  std::string title;
  int64_t x = 0, y = 0, w = 800, h = 600;
  bool minimized = false;
};

struct SimProcess {
  int64_t pid = 0;
  int64_t ppid = 1;
  std::string name;
  // An application process that System Events lists; daemons are false.
  bool app = true;
  bool visible = true;
  bool frontmost = false;
  std::optional<std::string> bundle_id;
  std::optional<std::string> executable;  // ps comm=
  std::optional<std::string> command;     // ps command=; the executable when absent
  std::optional<std::string> cwd;         // lsof's cwd entry
  std::optional<std::string> document;    // AXDocument of its front window
  std::vector<SimWindow> windows;
};

struct SimBrowserTab {
  int64_t windows = 1;
  std::string url;
  std::string title;
};

struct SimMedia {
  std::string state = "stopped";  // "playing", "paused" or "stopped"
  std::string track, artist, album;
};

struct SessionDesktop {
  std::vector<SimProcess> processes;  // in listing order
  std::map<std::string, SimBrowserTab> browsers;
  std::optional<SimMedia> spotify;
  int64_t idle_seconds = 0;
  bool has_lid = true;
  bool lid_closed = false;
  bool display_asleep = false;
  bool screen_locked = false;
  bool audio_input_open = false;
  bool audio_input_running = false;
  bool input_monitoring = false;
  std::string platform_uuid = "00000000-0000-0000-0000-000000000000";

  const SimProcess* process(int64_t pid) const;
  const SimProcess* frontmost() const;
  bool app_running(const std::string& name) const;
};

Result<SessionDesktop> load_session_desktop(const std::filesystem::path& home);

}  // namespace vesperly::macsim
