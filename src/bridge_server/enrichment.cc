#include "bridge_server/enrichment.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/payload_fields.h"
#include "bridge/browser_names.h"
#include "bridge/extension_state.h"
#include "events/runtime_events.h"

namespace vesperly {
namespace {

using nlohmann::json;

std::optional<std::string> text_of(const json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<json> value_of(const json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end()) return std::nullopt;
  return *it;
}

// A non-negative number written without fraction or exponent.
std::optional<uint64_t> whole_of(const json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) {
    return static_cast<uint64_t>(it->get<int64_t>());
  }
  return std::nullopt;
}

}  // namespace

ExtensionContext extension_context_of(const json& body, const Clock& clock) {
  const json empty = json::object();
  const json& b = body.is_object() ? body : empty;
  ExtensionContext c;
  c.url = text_of(b, "url");
  c.domain = text_of(b, "domain");
  c.title = text_of(b, "title");
  c.fav_icon_url = text_of(b, "favIconUrl");
  if (auto size = whole_of(b, "favIconSize"); size && *size <= std::numeric_limits<uint32_t>::max()) {
    c.fav_icon_size = static_cast<uint32_t>(*size);
  }
  c.fav_icon_source = text_of(b, "favIconSource");
  c.tab_group_name = text_of(b, "tabGroupName");
  c.web_app_context = value_of(b, "webAppContext");
  c.browser_name = text_of(b, "browserName");
  c.interaction_shape = text_of(b, "interactionShape");
  c.interaction_mode = text_of(b, "interactionMode");
  c.interaction_evidence = value_of(b, "interactionEvidence");
  c.interaction_source = text_of(b, "interactionSource");
  if (auto it = b.find("interactionConfidence"); it != b.end() && it->is_number()) {
    c.interaction_confidence = it->get<double>();
  }
  auto timestamp = whole_of(b, "timestamp");
  if (timestamp && *timestamp <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    c.timestamp = static_cast<int64_t>(*timestamp);
  } else {
    c.timestamp = std::max<int64_t>(0, clock.now_ms());
  }
  if (auto meeting = b.find("meeting"); meeting != b.end() && meeting->is_object()) {
    c.meeting_provider = text_of(*meeting, "provider");
    if (auto active = meeting->find("active"); active != meeting->end() && active->is_boolean()) {
      c.meeting_active = active->get<bool>();
    }
  }
  c.updated_at_ms = std::max<int64_t>(0, clock.now_ms());
  return c;
}

BridgeReply handle_extension_enrich(const AppHandle& app, ExtensionState& state,
                                    std::string_view body, const Clock& clock) {
  auto parsed = parse_payload_json(body);
  if (!parsed.ok()) return bridge_error_response(400, "invalid json: " + parsed.error());
  const json& doc = parsed.value();
  ExtensionContext context = extension_context_of(doc, clock);
  const std::string key = context.browser_name ? normalize_browser_name(*context.browser_name) : "";
  std::optional<std::string> domain = context.domain;
  if (auto contexts = state.contexts.lock("extension contexts lock"); contexts.ok()) {
    auto& map = **contexts;
    if (!map.contains(key) && map.size() >= kMaxEnrichmentBrowsers) {
      auto oldest = std::min_element(map.begin(), map.end(), [](const auto& a, const auto& b) {
        return a.second.updated_at_ms < b.second.updated_at_ms;
      });
      map.erase(oldest);
    }
    map[key] = std::move(context);
  } else {
    std::fprintf(stderr, "[bridge] %s\n", contexts.error().c_str());
  }
  publish_runtime_event(app, "bridge", EnrichmentReceived{domain, "http"});
  return bridge_json_response(200, json{{"accepted", true}});
}

}  // namespace vesperly
