#include "views/capture_settings_apply.h"

#include "base/blocking_pool.h"

namespace vesperly {

Result<AgentBootstrap> update_capture_settings_blocking(const AppHandle& app,
                                                        const CaptureSettingsInput& input) {
  VSP_RETURN_IF_ERROR(apply_capture_settings(app, input));
  return build_agent_bootstrap(app);
}

Result<AgentBootstrap> spawn_apply_capture_settings(const CaptureSettingsInput& input,
                                                    const AppHandle& app) {
  return run_blocking<AgentBootstrap>(
      [input, app]() { return update_capture_settings_blocking(app, input); });
}

}  // namespace vesperly
