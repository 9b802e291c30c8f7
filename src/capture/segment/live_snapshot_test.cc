#include "capture/segment/live_snapshot.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "testing/metadata_json.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using nlohmann::json;

OpenSegment browser_segment() {
  OpenSegment s;
  s.signature = "browser|docs.example.com";
  s.source_type = "browser";
  s.app_name = "Safari";
  s.domain = "docs.example.com";
  s.title = "Guide";
  s.icon_url = "icon://safari";
  s.capture_level = "domain_and_title";
  s.is_private = true;
  s.screen_index = 1;
  s.screen_name = "Studio Display";
  s.is_frontmost = true;
  s.target_category = "knowledge_synthesis";
  s.started_at_ms = 1'000;
  s.last_seen_at_ms = 9'000;
  s.last_checkpoint_at_ms = 5'000;
  s.idle_seconds = 7;
  s.switch_count = 3;
  s.checkpoint_count = 2;
  return s;
}

class LiveSnapshot : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!open_segment_slot(app_).poisoned()) set_open(std::nullopt);
  }
  void set_open(std::optional<OpenSegment> s) {
    auto slot = open_segment_slot(app_).lock("test");
    ASSERT_TRUE(slot.ok());
    **slot = std::move(s);
  }
  test::TempHome home_;
  AppHandle app_;
};

TEST_F(LiveSnapshot, copies_the_segment_as_a_tick_snapshot_taken_when_last_seen) {
  OpenSegment s = browser_segment();
  s.metadata =
      test::metadata_of(json::parse(R"({"surfaceKind": "docs", "meetingOverlay": {"active": true,
      "provider": "meet", "confidence": 0.75, "source": "url", "startedAtMs": 2000}})"));
  set_open(s);
  const auto snapshot = build_live_snapshot(app_);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->timestamp_ms, 9'000);
  EXPECT_EQ(snapshot->source_type, "browser");
  EXPECT_EQ(snapshot->app_name, "Safari");
  EXPECT_EQ(snapshot->domain, "docs.example.com");
  EXPECT_EQ(snapshot->title, "Guide");
  EXPECT_EQ(snapshot->icon_url, "icon://safari");
  EXPECT_EQ(snapshot->capture_level, "domain_and_title");
  EXPECT_EQ(snapshot->idle_seconds, 7);
  EXPECT_TRUE(snapshot->is_private);
  EXPECT_FALSE(snapshot->excluded);
  EXPECT_TRUE(snapshot->is_frontmost_window);
  EXPECT_EQ(snapshot->screen_index, 1);
  EXPECT_EQ(snapshot->screen_name, "Studio Display");
  EXPECT_EQ(snapshot->metadata, s.metadata);
  EXPECT_EQ(snapshot->surface_kind, "docs");
  ASSERT_TRUE(snapshot->meeting_overlay);
  EXPECT_EQ(snapshot->meeting_overlay->provider, "meet");
  EXPECT_EQ(snapshot->meeting_overlay->started_at_ms, 2000);

  // Without a tick in between, a second call sees the same moment.
  const auto again = build_live_snapshot(app_);
  ASSERT_TRUE(again);
  EXPECT_EQ(serialize_capture_snapshot(again), serialize_capture_snapshot(snapshot));
}

TEST_F(LiveSnapshot, metadata_that_is_not_an_object_is_copied_but_yields_nothing) {
  OpenSegment s = browser_segment();
  // As a stored segment of an older build may hold it.
  s.foreign_metadata = json_text(json::parse(R"(["surfaceKind", {"meetingOverlay": {}}])"));
  set_open(s);
  const auto snapshot = build_live_snapshot(app_);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->metadata, s.metadata);
  EXPECT_EQ(snapshot->foreign_metadata, s.foreign_metadata);
  EXPECT_EQ(snapshot->surface_kind, std::nullopt);
  EXPECT_EQ(snapshot->resolved_context, std::nullopt);
  EXPECT_EQ(snapshot->resolution_meta, std::nullopt);
  EXPECT_EQ(snapshot->visible_contexts, std::nullopt);
  EXPECT_EQ(snapshot->meeting_overlay, std::nullopt);

  s.metadata.reset();
  s.foreign_metadata.reset();
  set_open(s);
  EXPECT_EQ(build_live_snapshot(app_)->metadata, std::nullopt);
}

TEST_F(LiveSnapshot, refresh_answers_nothing_without_a_segment_once_the_store_opens) {
  auto answer = refresh_live_snapshot(app_);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, std::nullopt);
  EXPECT_EQ(serialize_capture_snapshot(*answer), "null");
}

TEST_F(LiveSnapshot, refresh_fails_with_the_stores_error_though_a_segment_is_open) {
  set_open(browser_segment());
  home_.set_faults({{"security",
                     {{"match", "add-generic-password"},
                      {"exit", 1},
                      {"stderr", "security: write refused\n"}}}});
  auto answer = refresh_live_snapshot(app_);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "db_key_store: security: write refused");
}

TEST_F(LiveSnapshot, poisoned_slot_gives_nothing) {
  set_open(browser_segment());
  try {
    auto slot = open_segment_slot(app_).lock("test");
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(build_live_snapshot(app_), std::nullopt);
}

}  // namespace
}  // namespace vesperly
