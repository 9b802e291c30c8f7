// The live snapshot's detail is written as text around the snapshot's metadata text; it must be
// byte for byte what building the whole detail as a value and writing it gave, for the snapshots
// real ticks take (the tick's own and the one rebuilt from the open segment).
#include "capture/supervisor/live_snapshot_event.h"

#include <gtest/gtest.h>

#include "base/json_text.h"
#include "base/payload_fields.h"
#include "capture/core/capture_revision.h"
#include "capture/segment/live_snapshot.h"
#include "testing/capture_tick_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;

json text_or_null(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

// The detail as a value: every member built, the metadata parsed from its text.
std::string detail_through_a_value(const AppHandle& app, const CaptureSnapshot& s) {
  json snapshot = json::object();
  snapshot["timestampMs"] = s.timestamp_ms;
  snapshot["sourceType"] = s.source_type;
  snapshot["appName"] = text_or_null(s.app_name);
  snapshot["domain"] = text_or_null(s.domain);
  snapshot["title"] = text_or_null(s.title);
  snapshot["iconUrl"] = text_or_null(s.icon_url);
  snapshot["captureLevel"] = s.capture_level;
  snapshot["idleSeconds"] = s.idle_seconds;
  snapshot["isPrivate"] = s.is_private;
  snapshot["excluded"] = s.excluded;
  const std::optional<std::string> metadata =
      s.metadata ? std::optional(encode_block_metadata(*s.metadata)) : s.foreign_metadata;
  if (!metadata) {
    snapshot["metadata"] = nullptr;
  } else if (Result<json> parsed = parse_payload_json(*metadata); parsed.ok()) {
    snapshot["metadata"] = std::move(*parsed);
  } else {
    snapshot["metadata"] = json(json::value_t::discarded);
  }
  snapshot["surfaceKind"] = text_or_null(s.surface_kind);
  snapshot["resolvedContext"] =
      s.resolved_context ? resolved_context_to_json(*s.resolved_context) : json(nullptr);
  snapshot["resolutionMeta"] =
      s.resolution_meta ? resolution_meta_to_json(*s.resolution_meta) : json(nullptr);
  snapshot["visibleContexts"] =
      s.visible_contexts ? visible_contexts_to_json(*s.visible_contexts) : json(nullptr);
  snapshot["isFrontmostWindow"] = s.is_frontmost_window;
  snapshot["screenIndex"] = s.screen_index;
  snapshot["screenName"] = text_or_null(s.screen_name);
  snapshot["meetingOverlay"] =
      s.meeting_overlay ? serialize_live_meeting(*s.meeting_overlay) : json(nullptr);
  json detail = json::object();
  detail["snapshot"] = std::move(snapshot);
  detail["revision"] = capture_revision(app);
  detail["meetingState"] = json(meeting_phase_json(read_meeting_state(app)));
  return json_text(detail);
}

using test::desktop_of;
using test::window;

struct LiveDetailCase {
  const char* name;
  json desktop;
  bool private_mode = false;
};

class LiveSnapshotDetail : public test::CaptureTickTest,
                           public ::testing::WithParamInterface<LiveDetailCase> {};

TEST_P(LiveSnapshotDetail, is_the_text_the_detail_value_writes) {
  desktop(GetParam().desktop);
  CaptureSettings settings;
  settings.private_mode = GetParam().private_mode;
  settings.capture_level = "deep_context";
  env_->read_settings = [settings](const AppHandle&) -> Result<CaptureSettings> {
    return settings;
  };
  next_capture_revision(app);
  // Two ticks: the second continues the first one's segment.
  for (int tick_number = 0; tick_number < 2; ++tick_number) {
    SCOPED_TRACE(tick_number);
    CaptureTickResult snapshot = tick();
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    ASSERT_TRUE(snapshot->has_value());
    EXPECT_EQ(live_snapshot_detail(app, **snapshot), detail_through_a_value(app, **snapshot));
    std::optional<CaptureSnapshot> from_segment = build_live_snapshot(app);
    ASSERT_TRUE(from_segment.has_value());
    EXPECT_EQ(live_snapshot_detail(app, *from_segment),
              detail_through_a_value(app, *from_segment));
    advance(4'000);
  }
}

const LiveDetailCase kLiveDetailCases[] = {
    {"working_desktop", test::working_desktop("/Users/me/atlas", "/Users/me/atlas/api")},
    {"editor_beside_a_background_browser",
     desktop_of({{{"pid", 700},
                  {"name", "Code"},
                  {"bundleId", "com.microsoft.VSCode"},
                  {"frontmost", true},
                  {"windows", {window("main.rs — atlas", 0, 30)}}},
                 {{"pid", 300},
                  {"name", "Google Chrome"},
                  {"bundleId", "com.google.Chrome"},
                  {"windows", {window("Guide - docs.example.org - Google Chrome", 150, 150)}}}})},
    {"browser_in_front",
     desktop_of({{{"pid", 300},
                  {"name", "Google Chrome"},
                  {"bundleId", "com.google.Chrome"},
                  {"frontmost", true},
                  {"windows", {window("Fix login race · Pull Request #42 - Google Chrome", 0, 30)}}}},
                {{"browsers",
                  {{"Google Chrome",
                    {{"windows", 1},
                     {"url", "https://github.com/acme/atlas/pull/42"},
                     {"title", "Fix login race · Pull Request #42"}}}}}})},
    {"meeting_in_front",
     desktop_of({{{"pid", 800},
                  {"name", "zoom.us"},
                  {"bundleId", "us.zoom.xos"},
                  {"frontmost", true},
                  {"windows", {window("Zoom Meeting", 0, 30)}}}})},
    {"idle_user", test::front_window("Finder", "Downloads", 90)},
    {"private_mode", test::front_window("Code", "secret.rs — atlas"), true},
};

INSTANTIATE_TEST_SUITE_P(Ticks, LiveSnapshotDetail, ::testing::ValuesIn(kLiveDetailCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Metadata in another form than the compact sorted one (a segment's stored text that is JSON but
// no object, with white space and members out of order) is written as its value writes it.
class LiveSnapshotDetailText : public test::CaptureTickTest {};

TEST_F(LiveSnapshotDetailText, metadata_in_another_form_is_written_again) {
  CaptureSnapshot s;
  s.timestamp_ms = 1700000000000;
  s.source_type = "app";
  s.capture_level = "domain_only";
  s.foreign_metadata = R"([ 2, {"b": 1, "a": "\u00e9"} ])";
  const std::string detail = live_snapshot_detail(app, s);
  EXPECT_EQ(detail, detail_through_a_value(app, s));
  EXPECT_NE(detail.find(R"("metadata":[2,{"a":"é","b":1}])"), std::string::npos);
}

}  // namespace
}  // namespace vesperly
