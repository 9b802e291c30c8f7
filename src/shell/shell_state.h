// The shell's own managed state: the runtime flags (agent mode, quitting), the instant the agent
// window was last shown, the tray's three texts and the bridge's stop control. Each is registered
// once on the app handle and looked up by type; lookups that may find nothing skip their work.
// Thread-safety: every function from any thread. Each state has its own lock (or atomics); no
// function holds two of them, and none holds one while calling out.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "bridge/bridge_control.h"
#include "platform/app_handle.h"
#include "base/guarded.h"

namespace vesperly {

struct AppRuntimeFlags {
  explicit AppRuntimeFlags(bool background) : background_mode(background) {}
  const bool background_mode;
  // Set once by the tray's Quit, never reset.
  std::atomic<bool> quitting{false};
};

struct AgentWindowState {
  // When "agent-status" was last shown.
  Guarded<std::optional<std::chrono::steady_clock::time_point>> last_shown{LockRank::kAgentWindow};
};

struct TrayState {
  std::string visual_state;
  std::string summary;
  std::string toggle_tracking_label;
  bool operator==(const TrayState&) const = default;
};

inline constexpr const char* kPauseTrackingLabel = "Pause Tracking";
inline constexpr const char* kResumeTrackingLabel = "Resume Tracking";

// "running", "Tracking Active · Sync Idle", "Pause Tracking".
TrayState default_tray_state();

struct SharedTrayState {
  SharedTrayState() : state(LockRank::kTrayState, default_tray_state()) {}
  explicit SharedTrayState(TrayState initial) : state(LockRank::kTrayState, std::move(initial)) {}
  Guarded<TrayState> state;
};

// The default texts when the state is missing or its lock poisoned.
TrayState snapshot_tray_state(const AppHandle& app);

// Replaces the three texts; skipped when the state is missing or poisoned.
void write_tray_state(const AppHandle& app, const TrayState& state);

// Stores the current instant unless the state is missing or poisoned.
void record_agent_window_shown(const AppHandle& app);

}  // namespace vesperly
