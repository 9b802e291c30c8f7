#include "capture/segment/open_segment.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "capture/core/capture_revision.h"
#include "events/runtime_events.h"
#include "testing/fake_clock.h"
#include "testing/metadata_json.h"
#include "testing/segment_store_test_support.h"
#include "testing/write_queue_wait.h"

namespace vesperly {
namespace {

using nlohmann::json;

CaptureSnapshot browser_snapshot() {
  CaptureSnapshot s;
  s.timestamp_ms = 1'700'000'000'000;
  s.source_type = "browser";
  s.app_name = "Safari";
  s.domain = "github.com";
  s.title = "Pull requests";
  s.icon_url = "https://icons.example/github.png";
  s.capture_level = "domain_and_title";
  s.idle_seconds = 12;
  s.is_private = false;
  s.excluded = false;
  s.metadata = test::metadata_of(json{{"tabKey", "t1"}, {"contextTitle", "PR 12"}});
  s.is_frontmost_window = true;
  s.screen_index = 1;
  s.screen_name = "Studio Display";
  return s;
}

struct ClassCase {
  const char* name;
  std::string source_type;
  std::optional<std::string> app;
  std::optional<std::string> title;
  std::optional<std::string> domain;
  std::optional<std::string> expected;
};

class SegmentClass : public ::testing::TestWithParam<ClassCase> {};

TEST_P(SegmentClass, first_rule_that_places_the_segment_wins) {
  const ClassCase& c = GetParam();
  EXPECT_EQ(derive_segment_class(c.source_type, c.app, c.title, c.domain), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SegmentClass,
    ::testing::Values(
        ClassCase{"meeting_source_beats_the_app", "meeting", "Spotify", std::nullopt, std::nullopt,
                  "workflow_management"},
        ClassCase{"app_class", "app", "Cursor", "Weekly sync", "github.com", "deep_work"},
        ClassCase{"meeting_title_before_domain", "browser", "Safari", "Sprint planning",
                  "github.com", "workflow_management"},
        ClassCase{"domain_class", "browser", "Safari", "Issues", "github.com", "deep_work"},
        ClassCase{"nothing_places_it", "browser", std::nullopt, std::nullopt, "unknown.example",
                  std::nullopt},
        ClassCase{"no_app_no_title_no_domain", "app", std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenSegment, a_new_segment_copies_the_snapshot_and_starts_its_counts_and_times_together) {
  const CaptureSnapshot s = browser_snapshot();
  const OpenSegment segment = open_segment_from_snapshot(s, "browser::Safari::github.com");
  EXPECT_EQ(serialize_open_segment(segment),
            R"({"signature":"browser::Safari::github.com","sourceType":"browser",)"
            R"("appName":"Safari","domain":"github.com","title":"Pull requests",)"
            R"("iconUrl":"https://icons.example/github.png","captureLevel":"domain_and_title",)"
            R"("isPrivate":false,"screenIndex":1,"screenName":"Studio Display",)"
            R"("isFrontmost":true,"targetCategory":"deep_work","startedAtMs":1700000000000,)"
            R"("lastSeenAtMs":1700000000000,"lastCheckpointAtMs":1700000000000,)"
            R"("idleSeconds":12,"switchCount":0,"checkpointCount":0,)"
            R"("metadata":{"contextTitle":"PR 12","tabKey":"t1"}})");
}

TEST(OpenSegment, absent_members_are_written_as_null_and_an_empty_metadata_object_stays) {
  CaptureSnapshot s;
  s.timestamp_ms = 5;
  s.source_type = "system";
  s.capture_level = "app_only";
  OpenSegment segment = open_segment_from_snapshot(s, "");
  EXPECT_EQ(serialize_open_segment(segment),
            R"({"signature":"","sourceType":"system","appName":null,"domain":null,)"
            R"("title":null,"iconUrl":null,"captureLevel":"app_only","isPrivate":false,)"
            R"("screenIndex":0,"screenName":null,"isFrontmost":false,"targetCategory":null,)"
            R"("startedAtMs":5,"lastSeenAtMs":5,"lastCheckpointAtMs":5,"idleSeconds":0,)"
            R"("switchCount":0,"checkpointCount":0,"metadata":null})");
  segment.metadata = test::metadata_of(json::object());
  EXPECT_NE(serialize_open_segment(segment).find(R"("metadata":{})"), std::string::npos);
}

class OpenSegmentStore : public test::SegmentStoreTest {
 protected:
  void put_open(OpenSegment segment) {
    auto slot = open_segment_slot(app).lock("test");
    ASSERT_TRUE(slot.ok());
    **slot = std::move(segment);
  }
  std::optional<OpenSegment> open_now() {
    auto slot = open_segment_slot(app).lock("test");
    EXPECT_TRUE(slot.ok());
    return slot.ok() ? **slot : std::nullopt;
  }
};

TEST(OpenSegment, a_segment_save_is_announced_with_its_revision_and_signature) {
  AppHandle app;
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

TEST_F(OpenSegmentStore, a_save_reaches_the_single_row_with_every_column) {
  start_writer();
  const uint64_t before = capture_revision(app);
  OpenSegment segment = open_segment_from_snapshot(browser_snapshot(), "sig-1");
  segment.is_private = true;
  enqueue_save_segment(app, segment);
  EXPECT_EQ(capture_revision(app), before + 1);

  const auto rows = stored_rows("SELECT * FROM open_activity_segment");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (json{{"id", 1},
                           {"signature", "sig-1"},
                           {"source_type", "browser"},
                           {"app_name", "Safari"},
                           {"domain", "github.com"},
                           {"title", "Pull requests"},
                           {"icon_url", "https://icons.example/github.png"},
                           {"capture_level", "domain_and_title"},
                           {"is_private", 1},
                           {"screen_index", 1},
                           {"screen_name", "Studio Display"},
                           {"is_frontmost", 1},
                           {"target_category", "deep_work"},
                           {"started_at_ms", 1'700'000'000'000},
                           {"last_seen_at_ms", 1'700'000'000'000},
                           {"last_checkpoint_at_ms", 1'700'000'000'000},
                           {"idle_seconds", 12},
                           {"switch_count", 0},
                           {"checkpoint_count", 0},
                           {"metadata_json", R"({"contextTitle":"PR 12","tabKey":"t1"})"}}));
}

TEST_F(OpenSegmentStore, the_latest_of_several_saves_is_the_stored_row) {
  start_writer();
  OpenSegment segment = open_segment_from_snapshot(browser_snapshot(), "first");
  enqueue_save_segment(app, segment);
  segment.signature = "second";
  enqueue_save_segment(app, segment);
  const auto rows = stored_rows("SELECT signature FROM open_activity_segment");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["signature"], "second");
}

// A second runtime in the same process: its slot, its revision and its stored row are its own.
TEST_F(OpenSegmentStore, a_second_runtime_keeps_its_own_slot_revision_and_checkpoint) {
  start_writer();
  AppHandle other{AppConfig{"com.vesperly.other"}};
  RuntimeStopGuard stop_other(other);
  ASSERT_TRUE(ensure_db_connections(other).ok());
  ASSERT_TRUE(start_write_queue(other).ok());

  put_open(open_segment_from_snapshot(browser_snapshot(), "mine"));
  test::FakeClock clock(1'700'000'900'000);
  ASSERT_TRUE(*checkpoint_active_segment(app, clock));
  auto theirs = checkpoint_active_segment(other, clock);
  ASSERT_TRUE(theirs.ok()) << theirs.error();
  EXPECT_FALSE(*theirs) << "the other runtime has no open segment";

  EXPECT_EQ(capture_revision(app), 1u);
  EXPECT_EQ(capture_revision(other), 0u);
  const auto rows = stored_rows("SELECT signature FROM open_activity_segment");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["signature"], "mine");
  ASSERT_TRUE(test::flush_write_queue_patiently(other));
  auto db = db_read_lock(other);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_TRUE(test::query_rows(**db, "SELECT * FROM open_activity_segment").empty());
}

TEST_F(OpenSegmentStore, a_save_without_a_writer_is_dropped_but_the_revision_advances) {
  const uint64_t before = capture_revision(app);
  enqueue_save_segment(app, open_segment_from_snapshot(browser_snapshot(), "lost"));
  EXPECT_EQ(capture_revision(app), before + 1);
  EXPECT_TRUE(stored_rows("SELECT * FROM open_activity_segment").empty());
}

TEST_F(OpenSegmentStore, checkpoint_without_a_segment_answers_false_and_keeps_the_revision) {
  start_writer();
  const uint64_t before = capture_revision(app);
  test::FakeClock clock(1'700'000'900'000);
  auto answer = checkpoint_active_segment(app, clock);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_FALSE(*answer);
  EXPECT_EQ(capture_revision(app), before);
  EXPECT_TRUE(stored_rows("SELECT * FROM open_activity_segment").empty());
}

TEST_F(OpenSegmentStore, checkpoint_stamps_the_time_counts_and_saves_but_keeps_the_last_seen_time) {
  start_writer();
  OpenSegment segment = open_segment_from_snapshot(browser_snapshot(), "sig");
  segment.last_seen_at_ms = 1'700'000'060'000;
  segment.checkpoint_count = 2;
  put_open(segment);
  const uint64_t before = capture_revision(app);

  test::FakeClock clock(1'700'000'090'000);
  auto answer = checkpoint_active_segment(app, clock);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(*answer);
  EXPECT_EQ(capture_revision(app), before + 1);

  const auto in_memory = open_now();
  ASSERT_TRUE(in_memory);
  EXPECT_EQ(in_memory->checkpoint_count, 3);
  EXPECT_EQ(in_memory->last_checkpoint_at_ms, 1'700'000'090'000);
  EXPECT_EQ(in_memory->last_seen_at_ms, 1'700'000'060'000);

  const auto rows = stored_rows(
      "SELECT checkpoint_count, last_checkpoint_at_ms, last_seen_at_ms FROM "
      "open_activity_segment");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (json{{"checkpoint_count", 3},
                           {"last_checkpoint_at_ms", 1'700'000'090'000},
                           {"last_seen_at_ms", 1'700'000'060'000}}));
}

TEST_F(OpenSegmentStore, checkpoint_reports_a_poisoned_slot_with_its_own_text) {
  put_open(open_segment_from_snapshot(browser_snapshot(), "sig"));
  try {
    auto slot = open_segment_slot(app).lock("test");
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  const uint64_t before = capture_revision(app);
  auto answer = checkpoint_active_segment(app);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "checkpoint segment lock: poisoned lock: another task failed inside");
  EXPECT_EQ(capture_revision(app), before);
}

}  // namespace
}  // namespace vesperly
