#include "views/agent_status_sources.h"

#include <charconv>
#include <string>
#include <string_view>

#include "capture/open_segment.h"
#include "context/metadata_lookups.h"
#include "store/command_runner.h"

namespace vesperly {

std::optional<int64_t> idle_seconds_probe() {
  auto out = run_command_stdout("ioreg", {"-c", "IOHIDSystem"});
  if (!out) return std::nullopt;
  std::string_view text = *out;
  size_t key = text.find("\"HIDIdleTime\" = ");
  if (key == std::string_view::npos) return std::nullopt;
  std::string_view digits = text.substr(key + std::string_view("\"HIDIdleTime\" = ").size());
  int64_t nanoseconds = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), nanoseconds);
  if (ec != std::errc() || end == digits.data()) return std::nullopt;
  return nanoseconds / 1'000'000'000;
}

std::optional<CaptureSnapshot> live_capture_snapshot() {
  std::optional<OpenSegment> segment;
  if (auto slot = open_segment_slot().lock("live snapshot segment lock"); slot.ok()) {
    segment = **slot;
  }
  if (!segment) return std::nullopt;
  CaptureSnapshot snapshot;
  snapshot.timestamp_ms = segment->last_seen_at_ms;
  snapshot.source_type = segment->source_type;
  snapshot.app_name = segment->app_name;
  snapshot.domain = segment->domain;
  snapshot.title = segment->title;
  snapshot.icon_url = segment->icon_url;
  snapshot.capture_level = segment->capture_level;
  snapshot.idle_seconds = segment->idle_seconds;
  snapshot.is_private = segment->is_private;
  snapshot.metadata = segment->metadata;
  const nlohmann::json* metadata = segment->metadata ? &*segment->metadata : nullptr;
  snapshot.surface_kind = lookup_surface_kind(metadata);
  snapshot.resolved_context = lookup_resolved_context(metadata);
  snapshot.resolution_meta = lookup_resolution_meta(metadata);
  snapshot.visible_contexts = lookup_visible_contexts(metadata);
  snapshot.is_frontmost_window = segment->is_frontmost;
  snapshot.screen_index = segment->screen_index;
  snapshot.screen_name = segment->screen_name;
  return snapshot;
}

}  // namespace vesperly
