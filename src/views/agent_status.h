// The installation's status for the interface: device, agent mode and launchd registration,
// capture settings, which permissions and browser links work (with a note for each that does
// not), blocks waiting for upload, the last upload, the last start and tick, the live snapshot,
// the sign-in token and the plan. Everything that runs a system tool (the permission probe,
// cached for 30,000 ms; the LaunchAgent probe; the keychain) is gathered first, without any
// database lock; only then are the settings and counts read on the caller's connection.
// Thread-safety: any thread. probe_agent_facts takes no database lock and must not be called
// while one is held; build_agent_status uses only the connection whose lock the caller holds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "capture/core/capture_snapshot.h"
#include "platform/app_handle.h"
#include "store/permission_cache.h"
#include "store/sqlite.h"

namespace vesperly {

struct AgentStatus {
  std::string device_id;
  std::string device_name;
  std::string platform = "macos";
  bool background_mode = false;
  bool launch_agent_loaded = false;
  bool tracking_enabled = true;
  bool private_mode = false;
  std::string capture_level;
  AgentPermissions permissions;
  int64_t pending_blocks = 0;
  std::optional<int64_t> last_sync_at_ms;
  // Written twice, as lastProcessStartedAt and lastProcessStartedAtMs.
  std::optional<int64_t> last_process_started_at_ms;
  // Written twice, as lastCaptureTickAt and lastCaptureTickAtMs.
  std::optional<int64_t> last_capture_tick_at_ms;
  std::optional<std::string> last_recovery_reason;
  std::optional<CaptureSnapshot> current_snapshot;
  bool has_stored_auth_token = false;
  std::string plan;
};

// What only the shell can tell; installed by set-up into the application's runtime (until then
// it reads false).
struct AgentShellProbes {
  std::function<bool()> launch_agent_loaded;  // launchd has com.vesperly.agent
};
void install_agent_shell_probes(const AppHandle& app, AgentShellProbes probes);
// The installed probe's answer; false before set-up installs one.
bool installed_launch_agent_loaded(const AppHandle& app);

// The probes' answers, gathered before any database lock is taken.
struct AgentProbeFacts {
  AgentPermissions permissions;
  bool background_mode = false;
  bool launch_agent_loaded = false;
  bool has_stored_auth_token = false;
};

inline constexpr const char* kDefaultDeviceName = "Vesperly Desktop";
std::string default_device_name();

// The permission record: the cached probe while younger than 30,000 ms, else a new probe (then
// cached). Runs system tools; call without a database lock.
AgentPermissions probe_agent_permissions(const AppHandle& app, const Clock& clock = system_clock());

// Every probe of the status. Runs system tools; call without a database lock.
AgentProbeFacts probe_agent_facts(const AppHandle& app, const Clock& clock = system_clock());

// The status from `facts` and the settings and counts on `db` (whose lock the caller holds).
Result<AgentStatus> build_agent_status(const AppHandle& app, Connection& db,
                                       const AgentProbeFacts& facts);

// Probes, then takes db_read_lock for the reads: the body of the shell-snapshot command.
Result<AgentStatus> read_agent_status(const AppHandle& app, const Clock& clock = system_clock());

// The "permissions" object: its seven members in order, with snake_case names.
std::string serialize_agent_permissions(const AgentPermissions& permissions);

// Appends the JSON object: 19 members in order, the permissions with snake_case names.
void serialize_agent_status(const AgentStatus& status, std::string& out);
std::string serialize_agent_status(const AgentStatus& status);

// The set-up's part of this unit in the runtime of `app`: the installed shell probes.
void install_agent_status_part(const AppHandle& app);

}  // namespace vesperly
