// Intake of the extension's tab contexts (POST "/enrich" or the native message "enrich"): the
// body becomes an ExtensionContext stored as the latest context of its browser key and is
// announced on the event bus as enrichment_received. At most 64 browser keys are kept; a new
// key beyond that evicts the one stored longest ago, so a caller cannot grow the map unbounded.
// Thread-safety: called on the bridge thread; the contexts lock is held only for the store and
// the event is published after it is released.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "bridge/bridge_response.h"
#include "bridge/extension_transport.h"
#include "base/clock.h"

namespace vesperly {

struct ExtensionContext;

inline constexpr size_t kMaxEnrichmentBrowsers = 64;

// The context a body describes, by the member rules (wrong kinds leave a field absent).
ExtensionContext extension_context_of(const nlohmann::json& body, const Clock& clock);

// 400 {"error":"invalid json: …"} (nothing stored) or 200 {"accepted":true}; an accepted context
// is announced on the event bus of `app`.
BridgeReply handle_extension_enrich(const AppHandle& app, ExtensionState& state,
                                    std::string_view body, const Clock& clock = system_clock());

}  // namespace vesperly
