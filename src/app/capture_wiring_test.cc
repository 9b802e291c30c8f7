#include "app/capture_wiring.h"

#include <gtest/gtest.h>

#include "capture/core/capture_hooks.h"
#include "capture/core/capture_revision.h"
#include "capture/segment/open_segment.h"
#include "testing/recording_windows.h"
#include "views/icon_requests.h"
#include "events/runtime_events.h"

namespace vesperly {
namespace {

TEST(CaptureWiring, ticks_and_meeting_changes_reach_the_bus_and_events_reach_the_windows) {
  AppHandle app;
  install_capture_services(app);
  const CaptureHooks hooks = capture_hooks(app);
  ASSERT_TRUE(hooks.capture_tick_completed && hooks.emit_dom_event);

  hooks.capture_tick_completed(7, "Code", true);
  const auto records = recent_runtime_events(app);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().source, "capture");
  const auto* tick = std::get_if<CaptureTickCompleted>(&records.back().event);
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(tick->revision, 7u);
  EXPECT_EQ(tick->app_name, "Code");
  EXPECT_TRUE(tick->idle);

  ASSERT_TRUE(hooks.meeting_state_changed);
  hooks.meeting_state_changed("cooldown", "Zoom");
  const RuntimeEventRecord announced = recent_runtime_events(app).back();
  EXPECT_EQ(announced.source, "meeting");
  const auto* meeting = std::get_if<MeetingStateChanged>(&announced.event);
  ASSERT_NE(meeting, nullptr);
  EXPECT_EQ(meeting->state, "cooldown");
  EXPECT_EQ(meeting->provider, "Zoom");

  auto windows = test::RecordingWindows::install(app, {"main"});
  hooks.emit_dom_event(app, "vesperly:supervisor-status", {{"running", false}});
  EXPECT_EQ(windows->window(0).scripts(),
            std::vector<std::string>{"window.dispatchEvent(new CustomEvent("
                                     "\"vesperly:supervisor-status\", { detail: "
                                     "{\"running\":false} }));"});
}

TEST(CaptureWiring, a_segment_save_is_announced_with_its_revision_and_signature) {
  AppHandle app;
  install_capture_services(app);
  OpenSegment segment;
  segment.signature = "app::Code::::::::notes::0";
  enqueue_save_segment(app, segment);
  const auto records = recent_runtime_events(app);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().source, "capture");
  const auto* updated = std::get_if<SegmentUpdated>(&records.back().event);
  ASSERT_NE(updated, nullptr);
  EXPECT_EQ(updated->revision, capture_revision(app));
  EXPECT_EQ(updated->signature, "app::Code::::::::notes::0");
}

TEST(CaptureWiring, a_block_icon_is_read_from_the_icon_map_without_requesting_one) {
  AppHandle app;
  install_capture_services(app);
  const CaptureHooks hooks = capture_hooks(app);
  ASSERT_TRUE(hooks.cached_app_icon);
  EXPECT_EQ(hooks.cached_app_icon("Cursor"), std::nullopt);
  icon_requests(app).remember_url(icon_key("Cursor"), "data:image/png;base64,AAA");
  EXPECT_EQ(hooks.cached_app_icon("Cursor"), "data:image/png;base64,AAA");
  EXPECT_EQ(icon_enrichment_stats_snapshot(app).pending, 0u);
}

}  // namespace
}  // namespace vesperly
