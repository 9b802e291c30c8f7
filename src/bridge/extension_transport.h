// The road of the browser extension's last authenticated contact, as the diagnostics and the
// status commands read it, and the calls that note and read it on the application's extension
// state (extension_state.h holds that state; the calls on it are defined with it, the names and
// the diagnostics form in extension_transport.cc).
// Thread-safety: every function from any thread, under the state's locking (extension_state.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/clock.h"
#include "platform/app_handle.h"

namespace vesperly {

struct ExtensionState;

// A contact younger than this counts as recent.
inline constexpr int64_t EXTENSION_SEEN_WINDOW_MS = 90'000;

// The road of the last authenticated contact: not connected (0), http (1), native (2) or native
// degraded (3); every variant but the first carries the contact's time, the last also a count.
struct ExtensionTransportMode {
  enum class Kind { kNotConnected = 0, kHttp = 1, kNative = 2, kNativeDegraded = 3 };

  Kind kind = Kind::kNotConnected;
  int64_t last_seen_ms = 0;  // 0 for kNotConnected
  uint32_t failures = 0;     // only for kNativeDegraded

  int number() const { return static_cast<int>(kind); }
  friend bool operator==(const ExtensionTransportMode&, const ExtensionTransportMode&) = default;
};

// "not_connected", "http", "native" or "native_degraded".
std::string_view transport_mode_name(const ExtensionTransportMode& mode);

// The diagnostics' form: {"mode":"not_connected"}, {"mode":"http_active","last_seen_ms":…},
// {"mode":"native_active","last_seen_ms":…} or
// {"mode":"native_degraded","last_seen_ms":…,"failures":…}.
nlohmann::ordered_json serialize_transport_status(const ExtensionTransportMode& mode);
// Its compact text, for records that place it as it stands.
std::string transport_status_text(const ExtensionTransportMode& mode);

// Notes an authenticated contact over `transport` ("http" or "native"). An http contact never
// demotes a native link. After 90,000 ms or more of silence (or at the first contact) the
// permission probe cached by `app`'s runtime is emptied, so the browser note of the agent status
// is computed again.
void record_bridge_transport(const AppHandle& app, ExtensionState& state,
                             std::string_view transport, const Clock& clock = system_clock());

// A copy of the transport; kNotConnected when its lock is poisoned.
ExtensionTransportMode extension_transport_status(const AppHandle& app);
ExtensionTransportMode extension_transport_status(ExtensionState& state);

// True when the last contact is younger than 90,000 ms.
bool extension_seen_recently(const AppHandle& app, const Clock& clock = system_clock());
bool extension_seen_recently(ExtensionState& state, const Clock& clock = system_clock());

}  // namespace vesperly
