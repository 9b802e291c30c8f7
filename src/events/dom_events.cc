#include "events/dom_events.h"

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace vesperly {
namespace {

// Invalid UTF-8 in a window title must not cost the whole event, so bytes are replaced rather
// than failing the encoding.
std::string encode_name(std::string_view name) { return json_string_text(name); }

std::string encode_detail(const nlohmann::json& detail) { return json_text(detail); }

}  // namespace

std::string dom_event_script_with_detail_text(std::string_view name, std::string_view detail) {
  std::string script = "window.dispatchEvent(new CustomEvent(";
  script += encode_name(name);
  script += ", { detail: ";
  script.append(detail);
  script += " }));";
  return script;
}

std::string dom_event_script(std::string_view name, const nlohmann::json& detail) {
  return dom_event_script_with_detail_text(name, encode_detail(detail));
}

void evaluate_in_every_window(const AppHandle& app, const std::string& script) {
  auto windows = app.windows();
  if (!windows) return;
  for (const auto& window : windows->webview_windows()) {
    if (!window) continue;
    // A refusing window (closed page, shell busy) just misses this event.
    (void)window->evaluate(script);
  }
}

void emit_dom_event_with_detail(const AppHandle& app, std::string_view name,
                                const nlohmann::json& detail) {
  evaluate_in_every_window(app, dom_event_script(name, detail));
}

void emit_dom_event_with_detail_text(const AppHandle& app, std::string_view name,
                                     std::string_view detail) {
  evaluate_in_every_window(app, dom_event_script_with_detail_text(name, detail));
}

}  // namespace vesperly
