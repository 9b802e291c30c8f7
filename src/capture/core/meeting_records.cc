#include "capture/core/meeting_records.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/payload_fields.h"

namespace vesperly {
namespace {

nlohmann::ordered_json finite_or_null(double value) {
  return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json meeting_overlay_ordered(const MeetingOverlayInfo& overlay) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["active"] = overlay.active;
  object["provider"] = overlay.provider;
  object["meetingTitle"] = text_or_null(overlay.meeting_title);
  object["confidence"] = finite_or_null(overlay.confidence);
  object["source"] = overlay.source;
  object["startedAtMs"] = overlay.started_at_ms;
  return object;
}

std::string serialize_meeting_overlay_info(const MeetingOverlayInfo& overlay) {
  return json_text(meeting_overlay_ordered(overlay));
}

nlohmann::json serialize_live_meeting(const MeetingOverlayInfo& overlay) {
  return nlohmann::json(meeting_overlay_ordered(overlay));
}

std::optional<MeetingOverlayInfo> deserialize_meeting_overlay_info(const nlohmann::json& metadata) {
  if (!metadata.is_object()) return std::nullopt;
  auto member = metadata.find("meetingOverlay");
  if (member == metadata.end() || !member->is_object()) return std::nullopt;
  const nlohmann::json& o = *member;
  auto active = o.find("active");
  auto provider = o.find("provider");
  auto confidence = o.find("confidence");
  auto source = o.find("source");
  auto started = o.find("startedAtMs");
  if (active == o.end() || !active->is_boolean()) return std::nullopt;
  if (provider == o.end() || !provider->is_string()) return std::nullopt;
  if (confidence == o.end() || !confidence->is_number()) return std::nullopt;
  if (source == o.end() || !source->is_string()) return std::nullopt;
  if (started == o.end() || !started->is_number_integer()) return std::nullopt;
  if (started->is_number_unsigned() && started->get<uint64_t>() > INT64_MAX) return std::nullopt;
  MeetingOverlayInfo overlay;
  auto title = o.find("meetingTitle");
  if (title != o.end() && !title->is_null()) {
    if (!title->is_string()) return std::nullopt;
    overlay.meeting_title = title->get<std::string>();
  }
  overlay.active = active->get<bool>();
  overlay.provider = provider->get<std::string>();
  overlay.confidence = confidence->get<double>();
  overlay.source = source->get<std::string>();
  overlay.started_at_ms = started->get<int64_t>();
  return overlay;
}

std::optional<MeetingOverlayInfo> meeting_overlay_of(const BlockMetadata& metadata) {
  if (const auto& overlay = metadata.meeting.overlay) {
    // A typed overlay without a finite confidence was stored with null, which no record holds.
    if (!overlay->confidence) return std::nullopt;
    return MeetingOverlayInfo{overlay->active,      overlay->provider, overlay->meeting_title,
                              *overlay->confidence, overlay->source,   overlay->started_at_ms};
  }
  // An overlay in a form of its own (extra members, a whole-number confidence) is read the way
  // the metadata value is.
  const KeptMember* kept = find_kept_member(metadata, "meetingOverlay");
  if (kept == nullptr) return std::nullopt;
  nlohmann::json holder = nlohmann::json::object();
  Result<nlohmann::json> parsed = parse_payload_json(kept->value);
  holder["meetingOverlay"] =
      parsed.ok() ? std::move(*parsed) : nlohmann::json(nlohmann::json::value_t::discarded);
  return deserialize_meeting_overlay_info(holder);
}

MeetingOverlayPart meeting_overlay_part(const MeetingOverlayInfo& overlay) {
  MeetingOverlayPart part;
  part.active = overlay.active;
  part.provider = overlay.provider;
  part.meeting_title = overlay.meeting_title;
  if (std::isfinite(overlay.confidence)) part.confidence = overlay.confidence;
  part.source = overlay.source;
  part.started_at_ms = overlay.started_at_ms;
  return part;
}

std::string meeting_phase_name(const MeetingPhase& phase) {
  switch (phase.index()) {
    case 1:
      return "suspected";
    case 2:
      return "active";
    case 3:
      return "cooldown";
    default:
      return "inactive";
  }
}

nlohmann::ordered_json meeting_phase_json(const MeetingPhase& phase) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["state"] = meeting_phase_name(phase);
  if (const auto* suspected = std::get_if<MeetingSuspected>(&phase)) {
    object["provider"] = suspected->provider;
    object["since_ms"] = suspected->since_ms;
    object["confidence"] = finite_or_null(suspected->confidence);
  } else if (const auto* active = std::get_if<MeetingActive>(&phase)) {
    object["provider"] = active->provider;
    object["title"] = text_or_null(active->title);
    object["started_at_ms"] = active->started_at_ms;
    object["confidence"] = finite_or_null(active->confidence);
    object["last_confirmed_at_ms"] = active->last_confirmed_at_ms;
  } else if (const auto* cooldown = std::get_if<MeetingCooldown>(&phase)) {
    object["provider"] = cooldown->provider;
    object["ended_at_ms"] = cooldown->ended_at_ms;
  }
  return object;
}

std::string meeting_phase_text(const MeetingPhase& phase) {
  return json_text(meeting_phase_json(phase));
}

}  // namespace vesperly
