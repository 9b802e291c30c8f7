// Platform calls of the capture side that are not command-line tools: the shell's monitor
// enumeration and the window server's input event counters, each behind a small interface.
// On this machine both are answered from the simulated desktop (MACSIM_HOME/desktop.json); the
// set-up installs them into the runtime, and the product reads them only from there.
// Thread-safety: implementations are safe to call from any thread; install before threads start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_handle.h"

namespace vesperly {

struct MonitorInfo {
  std::optional<std::string> name;
  uint32_t width = 0, height = 0;  // size
  int32_t x = 0, y = 0;            // position
  int32_t work_x = 0, work_y = 0;  // work area
  uint32_t work_width = 0, work_height = 0;

  bool operator==(const MonitorInfo&) const = default;
};

class MonitorSource {
 public:
  virtual ~MonitorSource() = default;
  // The connected monitors in a stable order, or nothing when they cannot be listed.
  virtual std::optional<std::vector<MonitorInfo>> list_monitors() = 0;
};

// Cumulative event counts since the window server's counters began.
struct InputCounters {
  uint32_t left_mouse_down = 0;
  uint32_t right_mouse_down = 0;
  uint32_t other_mouse_down = 0;
  uint32_t scroll_wheel = 0;
  uint32_t key_down = 0;
  uint32_t left_mouse_dragged = 0;
  uint32_t right_mouse_dragged = 0;
  uint32_t other_mouse_dragged = 0;

  bool operator==(const InputCounters&) const = default;
};

class InputCounterSource {
 public:
  virtual ~InputCounterSource() = default;
  // The eight counters, or nothing when the window server cannot be asked.
  virtual std::optional<InputCounters> read_counters() = 0;
};

// Both read MACSIM_HOME/desktop.json on every call ("monitors", "inputCounters"); a missing
// variable, file or member, or a malformed one, is "cannot be listed / asked".
std::shared_ptr<MonitorSource> simulated_monitor_source();
std::shared_ptr<InputCounterSource> simulated_input_counter_source();

// The desktop sources of one runtime, as its set-up installed them; a member left null is a
// source that cannot be asked.
struct DesktopSources {
  std::shared_ptr<MonitorSource> monitors;
  std::shared_ptr<InputCounterSource> input_counters;
};

// The program's own sources on this machine: the simulated desktop's.
DesktopSources program_desktop_sources();

void install_desktop_sources(const AppHandle& app, DesktopSources sources);
// What the set-up installed; both null in a runtime no set-up assembled.
DesktopSources desktop_sources(const AppHandle& app);

}  // namespace vesperly
