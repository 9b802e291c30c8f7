#include "bridge/bridge_control.h"

namespace vesperly {

void request_bridge_stop(const BridgeControlState& control) {
  if (auto flag = control.stop->lock("request_bridge_stop"); flag.ok()) **flag = true;
}

bool bridge_stop_requested(const BridgeControlState& control) {
  auto flag = control.stop->lock("bridge stop flag");
  return flag.ok() && **flag;
}

}  // namespace vesperly
