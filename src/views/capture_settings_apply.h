// The capture-settings update as the interface and the tray's tracking toggle reach it: the
// settings are written and the supervisor reconciled, then the agent bootstrap is the reply.
// Thread-safety: any thread. update_capture_settings_blocking blocks on the database and the
// supervisor; spawn_apply_capture_settings runs it as a blocking task and waits for it.
#pragma once

#include "base/result.h"
#include "capture/supervisor/capture_settings_update.h"
#include "platform/app_handle.h"
#include "views/agent_bootstrap.h"

namespace vesperly {

// The settings update's error, else the bootstrap's result (built after the writer is released).
Result<AgentBootstrap> update_capture_settings_blocking(const AppHandle& app,
                                                        const CaptureSettingsInput& input);

// The same as one blocking task; a task that fails gives "spawn_blocking: {}".
Result<AgentBootstrap> spawn_apply_capture_settings(const CaptureSettingsInput& input,
                                                    const AppHandle& app);

}  // namespace vesperly
