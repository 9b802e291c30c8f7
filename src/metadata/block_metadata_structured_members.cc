// The typed members of BlockMetadata whose stored text is a structured JSON value (a list of
// texts, window bounds, the meeting overlay, input totals), read from that text: the one unit of
// the member table that builds a JSON tree.
#include "metadata/block_metadata_members.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/canonical_json.h"
#include "base/json_text.h"

namespace vesperly {
namespace typed_metadata {
namespace {

using nlohmann::json;

// A member of a stored-form text is in the stored form itself: built without the library's
// lexer, and without checking again what the scan of the whole text checked.
std::optional<json> member_value(std::string_view span) { return checked_canonical_value(span); }

std::optional<int64_t> integer_value(const json& value) {
  if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> text_list_of(std::string_view span) {
  auto value = member_value(span);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const json& element : *value) {
    if (!element.is_string()) return std::nullopt;
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

std::optional<WindowBounds> window_bounds_of(std::string_view span) {
  auto value = member_value(span);
  if (!value || !value->is_object() || value->size() != 4) return std::nullopt;
  WindowBounds bounds;
  for (auto [name, field] : {std::pair{"x", &bounds.x}, std::pair{"y", &bounds.y},
                             std::pair{"w", &bounds.w}, std::pair{"h", &bounds.h}}) {
    auto it = value->find(name);
    if (it == value->end()) return std::nullopt;
    auto number = integer_value(*it);
    if (!number) return std::nullopt;
    *field = *number;
  }
  return bounds;
}

std::optional<MeetingOverlayPart> meeting_overlay_of(std::string_view span) {
  auto value = member_value(span);
  if (!value || !value->is_object() || value->size() != 6) return std::nullopt;
  const json& o = *value;
  auto active = o.find("active");
  auto confidence = o.find("confidence");
  auto title = o.find("meetingTitle");
  auto provider = o.find("provider");
  auto source = o.find("source");
  auto started = o.find("startedAtMs");
  if (active == o.end() || !active->is_boolean()) return std::nullopt;
  if (confidence == o.end() || !(confidence->is_number() || confidence->is_null())) {
    return std::nullopt;
  }
  if (title == o.end() || !(title->is_string() || title->is_null())) return std::nullopt;
  if (provider == o.end() || !provider->is_string()) return std::nullopt;
  if (source == o.end() || !source->is_string()) return std::nullopt;
  if (started == o.end()) return std::nullopt;
  auto started_at = integer_value(*started);
  if (!started_at) return std::nullopt;
  MeetingOverlayPart overlay;
  overlay.active = active->get<bool>();
  if (confidence->is_number()) overlay.confidence = confidence->get<double>();
  if (title->is_string()) overlay.meeting_title = title->get<std::string>();
  overlay.provider = provider->get<std::string>();
  overlay.source = source->get<std::string>();
  overlay.started_at_ms = *started_at;
  return overlay;
}

// The members of an object, each value as its text in the stored form.
std::optional<std::vector<InputTotal>> input_totals_of(std::string_view span) {
  auto value = member_value(span);
  if (!value || !value->is_object()) return std::nullopt;
  std::vector<InputTotal> totals;
  totals.reserve(value->size());
  for (const auto& [name, total] : value->items()) totals.push_back({name, json_text(total)});
  return totals;
}

}  // namespace typed_metadata

}  // namespace vesperly
