#include "capture/core/capture_snapshot.h"

#include <nlohmann/json.hpp>

#include "base/canonical_json.h"
#include "base/json_text.h"
#include "base/payload_fields.h"

namespace vesperly {
namespace {

template <typename Json>
Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

std::string resolved_context_text(const std::optional<ResolvedContext>& context) {
  if (!context) return "null";
  std::string text;
  write_resolved_context(*context, text);
  return text;
}

std::string resolution_meta_text(const std::optional<ResolutionMeta>& meta) {
  if (!meta) return "null";
  std::string text;
  write_resolution_meta(*meta, text);
  return text;
}

std::string visible_contexts_text(const std::optional<std::vector<VisibleContextSummary>>& list) {
  if (!list) return "null";
  std::string text;
  write_visible_contexts(*list, text);
  return text;
}

// The metadata leaves as text here, encoded once.
std::optional<std::string> metadata_text(const CaptureSnapshot& s) {
  if (s.metadata) return encode_block_metadata(*s.metadata);
  return s.foreign_metadata;
}

// A record in its value form, written; null when absent.
template <typename Record, typename ToValue>
std::string value_text_or_null(const std::optional<Record>& record, ToValue to_value) {
  if (!record) return "null";
  std::string text;
  append_json_value(to_value(*record), text);
  return text;
}

// The metadata as its parsed value writes it. A text already in the compact sorted form is
// exactly that, so it goes in as it stands; only a text in another form is parsed and written.
std::string metadata_value_text(const CaptureSnapshot& s) {
  using nlohmann::json;
  std::optional<std::string> metadata = metadata_text(s);
  if (!metadata) return "null";
  if (is_canonical_json(*metadata)) return std::move(*metadata);
  std::string text;
  if (Result<json> parsed = parse_payload_json(*metadata); parsed.ok()) {
    append_json_value(*parsed, text);
  } else {
    append_json_value(json(json::value_t::discarded), text);
  }
  return text;
}

}  // namespace

void serialize_capture_snapshot(std::string& out, const std::optional<CaptureSnapshot>& snapshot) {
  if (!snapshot) {
    out += "null";
    return;
  }
  using nlohmann::ordered_json;
  const CaptureSnapshot& s = *snapshot;
  out +=
      JsonObjectWriter()
          .add("timestampMs", s.timestamp_ms)
          .add("sourceType", s.source_type)
          .add("appName", text_or_null<ordered_json>(s.app_name))
          .add("domain", text_or_null<ordered_json>(s.domain))
          .add("title", text_or_null<ordered_json>(s.title))
          .add("iconUrl", text_or_null<ordered_json>(s.icon_url))
          .add("captureLevel", s.capture_level)
          .add("idleSeconds", s.idle_seconds)
          .add("isPrivate", s.is_private)
          .add("excluded", s.excluded)
          .add_raw("metadata", metadata_text(s).value_or("null"))
          .add("surfaceKind", text_or_null<ordered_json>(s.surface_kind))
          .add_raw("resolvedContext", resolved_context_text(s.resolved_context))
          .add_raw("resolutionMeta", resolution_meta_text(s.resolution_meta))
          .add_raw("visibleContexts", visible_contexts_text(s.visible_contexts))
          .add("isFrontmostWindow", s.is_frontmost_window)
          .add("screenIndex", s.screen_index)
          .add("screenName", text_or_null<ordered_json>(s.screen_name))
          .add_raw("meetingOverlay",
                   s.meeting_overlay ? serialize_meeting_overlay_info(*s.meeting_overlay) : "null")
          .text();
}

std::string serialize_capture_snapshot(const std::optional<CaptureSnapshot>& snapshot) {
  std::string out;
  serialize_capture_snapshot(out, snapshot);
  return out;
}

void write_capture_snapshot_value(std::string& out, const CaptureSnapshot& s) {
  // The members in ascending byte order of their names, as a value of sorted members writes them.
  out += JsonObjectWriter()
             .add("appName", s.app_name)
             .add("captureLevel", s.capture_level)
             .add("domain", s.domain)
             .add("excluded", s.excluded)
             .add("iconUrl", s.icon_url)
             .add("idleSeconds", s.idle_seconds)
             .add("isFrontmostWindow", s.is_frontmost_window)
             .add("isPrivate", s.is_private)
             .add_raw("meetingOverlay",
                      value_text_or_null(s.meeting_overlay, [](const MeetingOverlayInfo& m) {
                        return serialize_live_meeting(m);
                      }))
             .add_raw("metadata", metadata_value_text(s))
             .add_raw("resolutionMeta",
                      value_text_or_null(s.resolution_meta, [](const ResolutionMeta& m) {
                        return resolution_meta_to_json(m);
                      }))
             .add_raw("resolvedContext",
                      value_text_or_null(s.resolved_context, [](const ResolvedContext& c) {
                        return resolved_context_to_json(c);
                      }))
             .add("screenIndex", s.screen_index)
             .add("screenName", s.screen_name)
             .add("sourceType", s.source_type)
             .add("surfaceKind", s.surface_kind)
             .add("timestampMs", s.timestamp_ms)
             .add("title", s.title)
             .add_raw("visibleContexts",
                      value_text_or_null(s.visible_contexts,
                                         [](const std::vector<VisibleContextSummary>& list) {
                                           return visible_contexts_to_json(list);
                                         }))
             .text();
}

void write_resolution_records(CaptureSnapshot& snapshot) {
  if (!snapshot.resolution_records) return;
  if (snapshot.resolved_context) {
    if (!snapshot.metadata) snapshot.metadata.emplace();
    put_resolution_records(*snapshot.metadata, std::move(*snapshot.resolution_records),
                           *snapshot.resolved_context);
  }
  snapshot.resolution_records.reset();
}

bool shows_several_windows(const BlockMetadata& metadata) {
  if (const KeptMember* multi = find_kept_member(metadata, "multiWindowActive");
      multi != nullptr && multi->value == "true") {
    return true;
  }
  const KeptMember* count = find_kept_member(metadata, "visibleWindowCount");
  if (count == nullptr) return false;
  const Result<nlohmann::json> parsed = parse_payload_json(count->value);
  if (!parsed.ok()) return false;
  const nlohmann::json& value = *parsed;
  if (value.is_number_unsigned()) return value.get<uint64_t>() > 1;
  return value.is_number_integer() && value.get<int64_t>() > 1;
}

std::vector<VisibleContextSummary> to_visible_windows(
    const std::vector<CaptureSnapshot>& snapshots) {
  std::vector<VisibleContextSummary> summaries;
  summaries.reserve(snapshots.size());
  for (const CaptureSnapshot& s : snapshots) {
    VisibleContextSummary summary;
    summary.source_type = s.source_type;
    summary.app_name = s.app_name;
    summary.domain = s.domain;
    summary.title = s.title;
    summary.screen_index = s.screen_index;
    summary.screen_name = s.screen_name;
    summary.is_frontmost_window = s.is_frontmost_window;
    summary.surface_kind = s.surface_kind;
    if (s.resolved_context) summary.resolved_context = clone_resolved_context(*s.resolved_context);
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

Result<nlohmann::json> serialize_visible_window(const std::vector<VisibleContextSummary>& windows) {
  return visible_contexts_to_json(windows);
}

}  // namespace vesperly
