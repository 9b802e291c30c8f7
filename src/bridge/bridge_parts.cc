#include "bridge/bridge_parts.h"

#include "bridge/auth_token.h"
#include "bridge/bridge_secret.h"
#include "bridge/device_id.h"
#include "bridge/extension_drain.h"
#include "bridge/extension_state.h"

namespace vesperly {

void install_bridge_parts(const AppHandle& app) {
  app.install_part<ExtensionState>();
  app.install_part<BridgeSecretState>();
  app.install_part<DeviceIdentity>();
  install_auth_token_part(app);
  install_extension_drain_part(app);
}

}  // namespace vesperly
