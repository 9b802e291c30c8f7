// Pushing news into the web interface: a named DOM CustomEvent carrying a JSON detail, dispatched
// into every webview window at once by evaluating one script per window. Nothing comes back; a
// window that refuses the script is skipped and the others still receive it.
// Thread-safety: safe from any thread; holds no state and takes no lock of its own.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/app_handle.h"

namespace vesperly {

// window.dispatchEvent(new CustomEvent(<name as JSON string>, { detail: <detail as JSON> }));
std::string dom_event_script(std::string_view name, const nlohmann::json& detail);
// The same with an already serialized detail text, placed as it stands.
std::string dom_event_script_with_detail_text(std::string_view name, std::string_view detail);

void emit_dom_event_with_detail(const AppHandle& app, std::string_view name,
                                const nlohmann::json& detail);
// The same with an already serialized detail text, for callers that write it without a value.
void emit_dom_event_with_detail_text(const AppHandle& app, std::string_view name,
                                     std::string_view detail);

// Evaluates `script` in every webview window, ignoring refusals.
void evaluate_in_every_window(const AppHandle& app, const std::string& script);

}  // namespace vesperly
