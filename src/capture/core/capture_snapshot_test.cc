#include "capture/core/capture_snapshot.h"
#include "testing/metadata_json.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

using nlohmann::json;

ResolvedContext editor_context() {
  ResolvedContext c;
  c.app.name = "Code";
  c.surface = {SurfaceKind::kEditor, 0.85f};
  c.raw.window_title = "main.rs";
  c.source = {{ResolutionStrategy::kTitleParser}, 0.5f};
  return c;
}

CaptureSnapshot bare_placeholder() {
  CaptureSnapshot s;
  s.timestamp_ms = 1700000000000;
  s.source_type = "system";
  s.capture_level = "domain_only";
  s.is_frontmost_window = true;
  return s;
}

TEST(CaptureSnapshotText, no_snapshot_is_null) {
  EXPECT_EQ(serialize_capture_snapshot(std::nullopt), "null");
}

TEST(CaptureSnapshotText, all_nineteen_members_in_order_absent_ones_null) {
  EXPECT_EQ(serialize_capture_snapshot(bare_placeholder()),
            R"({"timestampMs":1700000000000,"sourceType":"system","appName":null,"domain":null,)"
            R"("title":null,"iconUrl":null,"captureLevel":"domain_only","idleSeconds":0,)"
            R"("isPrivate":false,"excluded":false,"metadata":null,"surfaceKind":null,)"
            R"("resolvedContext":null,"resolutionMeta":null,"visibleContexts":null,)"
            R"("isFrontmostWindow":true,"screenIndex":0,"screenName":null,"meetingOverlay":null})");
}

TEST(CaptureSnapshotText, records_in_their_text_forms) {
  CaptureSnapshot s = bare_placeholder();
  s.source_type = "app";
  s.app_name = "Code";
  s.metadata = test::metadata_of(json{{"windowTitle", "main.rs"}, {"processId", 501}});
  s.surface_kind = "editor";
  s.resolved_context = editor_context();
  s.resolution_meta = editor_context().source;
  s.visible_contexts = std::vector<VisibleContextSummary>{};
  s.screen_index = -1;
  s.meeting_overlay = MeetingOverlayInfo{true, "Zoom", std::nullopt, 0.3, "cooldown", 0};
  const std::string text = serialize_capture_snapshot(s);
  const json written = json::parse(text);
  // Metadata keeps its own (sorted) order; the records use their shortest 32-bit confidences.
  EXPECT_NE(text.find(R"("metadata":{"processId":501,"windowTitle":"main.rs"})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("surface":{"value":"editor","confidence":0.85})"), std::string::npos);
  EXPECT_NE(
      text.find(R"("resolutionMeta":{"strategies":["title_parser"],"overallConfidence":0.5})"),
      std::string::npos);
  EXPECT_NE(text.find(R"("visibleContexts":[])"), std::string::npos);
  EXPECT_NE(text.find(R"("screenIndex":-1)"), std::string::npos);
  EXPECT_NE(text.find(R"("meetingOverlay":{"active":true,"provider":"Zoom","meetingTitle":null,)"
                      R"("confidence":0.3,"source":"cooldown","startedAtMs":0})"),
            std::string::npos);
  EXPECT_EQ(written["resolvedContext"]["app"]["name"], "Code");
}

TEST(CaptureSnapshotValue, the_same_members_sorted_and_widened) {
  CaptureSnapshot s = bare_placeholder();
  s.resolved_context = editor_context();
  std::string text;
  write_capture_snapshot_value(text, s);
  const json value = json::parse(text);
  ASSERT_EQ(value.size(), 19u);
  // Written in the order a value of sorted members writes them.
  EXPECT_EQ(text, value.dump());
  EXPECT_EQ(text.rfind(R"({"appName":null,"captureLevel":"domain_only",)", 0), 0u);
  EXPECT_TRUE(value["meetingOverlay"].is_null());
  // Value forms hold the 64-bit widening of a 32-bit confidence.
  EXPECT_EQ(value["resolvedContext"]["surface"]["confidence"].get<double>(),
            static_cast<double>(0.85f));
  EXPECT_EQ(json::parse(serialize_capture_snapshot(s)).size(), 19u);
}

TEST(VisibleWindows, one_summary_per_snapshot_in_order) {
  CaptureSnapshot first = bare_placeholder();
  first.source_type = "browser";
  first.app_name = "Safari";
  first.domain = "example.com";
  first.title = "Docs";
  first.screen_index = 1;
  first.screen_name = "Right Display";
  first.is_frontmost_window = false;
  first.surface_kind = "browser_tab";
  first.resolved_context = editor_context();
  CaptureSnapshot second = bare_placeholder();
  second.app_name = "Finder";
  CaptureSnapshot third = bare_placeholder();

  const auto summaries = to_visible_windows({first, second, third});
  ASSERT_EQ(summaries.size(), 3u);
  EXPECT_EQ(summaries[0],
            (VisibleContextSummary{"browser", "Safari", "example.com", "Docs", 1, "Right Display",
                                   false, "browser_tab", editor_context()}));
  EXPECT_EQ(summaries[1].app_name, "Finder");
  EXPECT_EQ(summaries[2].resolved_context, std::nullopt);
  EXPECT_TRUE(to_visible_windows({}).empty());
}

TEST(VisibleWindows, stored_form_is_a_sorted_array_with_nulls) {
  auto empty = serialize_visible_window({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->dump(), "[]");

  VisibleContextSummary untitled{"app",          "Finder", std::nullopt, std::nullopt, 0,
                                 "Main Display", true,     std::nullopt, std::nullopt};
  auto list = serialize_visible_window({untitled});
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->dump(),
            R"([{"appName":"Finder","domain":null,"isFrontmostWindow":true,"resolvedContext":null,)"
            R"("screenIndex":0,"screenName":"Main Display","sourceType":"app","surfaceKind":null,)"
            R"("title":null}])");
}

}  // namespace
}  // namespace vesperly
