// Whether the machine is in use at all: lid, display power and screen lock, probed through
// ioreg, pmset and a session script, and remembered for a few seconds so that a tick every
// couple of seconds does not start several child processes each time.
// Thread-safety: the probe is stateless and blocks while its tools run. DeviceActivityCache is
// safe from any thread; its mutex is held across a probe, so two ticks never probe at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/guarded.h"
#include "store/write_rows.h"

namespace vesperly {

inline constexpr int64_t kDeviceCacheMaxAgeMs = 5'000;

struct DeviceActivity {
  bool lid_closed = false;
  bool display_asleep = false;
  bool screen_locked = false;

  bool operator==(const DeviceActivity&) const = default;
};

// Runs the probes: the lid, then the display (three sources in turn, the front application
// deciding when none answers), then the screen lock unless the display sleeps. A closed lid with
// the display awake counts as open while some application is in front (an external display).
DeviceActivity probe_device_activity();

// kLidClosed, kDisplaySleep or kScreenLocked, in that priority; nothing when active.
std::optional<FlushReason> device_inactive_reason(const DeviceActivity& activity);

// `ioreg -r -k AppleClamshellState -d 4`: closed when the first line naming
// "AppleClamshellState" says Yes; open when it says anything else or no line names it.
bool lid_closed_from_ioreg(std::string_view ioreg_output);

// `ioreg -r -c IODisplayWrangler -d 1`: asleep when the first "CurrentPowerState" line's value
// after "=" is 0 or less; nothing when no line names it or its value is not a whole number.
std::optional<bool> display_asleep_from_wrangler(std::string_view ioreg_output);

// `ioreg -r -c AppleBacklightDisplay -d 1`: asleep when the display parameters hold "dsyp" in
// any case.
bool display_asleep_from_backlight(std::string_view ioreg_output);

// `pmset -g powerstate IODisplay` read after its heading line: asleep when a row's fourth field
// (the current power state) is 1 or less; nothing when no row has a number there.
std::optional<bool> display_asleep_from_pmset(std::string_view pmset_output);

// The script that asks the session whether its screen is locked.
std::string_view screen_lock_script();

class DeviceActivityCache {
 public:
  using Probe = DeviceActivity (*)();

  explicit DeviceActivityCache(Probe probe = probe_device_activity) : probe_(probe) {}

  // The cached reading while it is younger than 5,000 ms, otherwise a fresh probe, stored with
  // the time it finished. Nothing when the lock is poisoned (the caller treats the device as
  // active).
  std::optional<DeviceActivity> current(const Clock& clock);
  // Empties the cache so the next reading probes; left alone when the lock is poisoned.
  void invalidate();

 private:
  struct Entry {
    int64_t checked_at_ms = 0;
    DeviceActivity activity;
  };
  Probe probe_;
  // device_activity_cache: the last probe's result; empty until the first probe and after a
  // break. Held across the probe; never held together with another capture lock.
  Guarded<std::optional<Entry>> entry_{LockRank::kDeviceActivityCache};
};

}  // namespace vesperly
