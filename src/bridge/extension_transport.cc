// The transport mode's names and its diagnostics form (extension_transport.h), apart from the
// extension state's locked parts: the only JSON value these calls build.
#include "bridge/extension_transport.h"

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace vesperly {

std::string_view transport_mode_name(const ExtensionTransportMode& mode) {
  switch (mode.kind) {
    case ExtensionTransportMode::Kind::kNotConnected:
      return "not_connected";
    case ExtensionTransportMode::Kind::kHttp:
      return "http";
    case ExtensionTransportMode::Kind::kNative:
      return "native";
    case ExtensionTransportMode::Kind::kNativeDegraded:
      return "native_degraded";
  }
  return "not_connected";
}

std::string transport_status_text(const ExtensionTransportMode& mode) {
  return json_text(serialize_transport_status(mode));
}

nlohmann::ordered_json serialize_transport_status(const ExtensionTransportMode& mode) {
  nlohmann::ordered_json out;
  switch (mode.kind) {
    case ExtensionTransportMode::Kind::kNotConnected:
      out["mode"] = "not_connected";
      break;
    case ExtensionTransportMode::Kind::kHttp:
      out["mode"] = "http_active";
      out["last_seen_ms"] = mode.last_seen_ms;
      break;
    case ExtensionTransportMode::Kind::kNative:
      out["mode"] = "native_active";
      out["last_seen_ms"] = mode.last_seen_ms;
      break;
    case ExtensionTransportMode::Kind::kNativeDegraded:
      out["mode"] = "native_degraded";
      out["last_seen_ms"] = mode.last_seen_ms;
      out["failures"] = mode.failures;
      break;
  }
  return out;
}

}  // namespace vesperly
