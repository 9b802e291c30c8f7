// The device identifier the bridge reports as "deviceId": taken once per application handle from
// `ioreg -rd1 -c IOPlatformExpertDevice` (the IOPlatformUUID line, from the first letter of the
// key to the last character of the value) and kept; "unknown" when it cannot be found.
// Thread-safety: any thread; concurrent first callers wait for the one computation.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_handle.h"

namespace vesperly {

// Managed per application handle.
struct DeviceIdentity {
  std::once_flag once;
  std::string id;
};

// The identifier from ioreg's output, or "unknown".
std::string parse_device_id(std::string_view ioreg_output);

std::string device_id(const AppHandle& app);

}  // namespace vesperly
