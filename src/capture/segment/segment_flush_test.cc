#include "capture/segment/segment_flush.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "capture/core/capture_environment.h"
#include "capture/core/capture_icons.h"
#include "capture/core/capture_revision.h"
#include "capture/core/meeting_records.h"
#include "capture/segment/native_input.h"
#include "store/boot_snapshot_cache.h"
#include "testing/fake_clock.h"
#include "testing/metadata_json.h"
#include "testing/segment_store_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;

constexpr int64_t kStart = 1'700'000'000'000;
constexpr int64_t kNow = 1'700'000'500'000;

struct SpanCase {
  const char* name;
  int64_t span_ms;  // last seen minus start
  uint64_t minutes;
  int64_t ended_offset_ms;
};

class BlockSpan : public ::testing::TestWithParam<SpanCase> {};

TEST_P(BlockSpan, minutes_and_end_at_their_boundaries) {
  const SpanCase& c = GetParam();
  EXPECT_EQ(block_duration_minutes(kStart, kStart + c.span_ms), c.minutes);
  EXPECT_EQ(block_ended_at_ms(kStart, kStart + c.span_ms), kStart + c.ended_offset_ms);
}

INSTANTIATE_TEST_SUITE_P(Spans, BlockSpan,
                         ::testing::Values(SpanCase{"seen_once", 0, 1, 30'000},
                                           SpanCase{"clock_went_back", -5'000, 1, 30'000},
                                           SpanCase{"one_ms", 1, 1, 1},
                                           SpanCase{"just_under_a_minute", 59'999, 1, 59'999},
                                           SpanCase{"just_under_two_minutes", 119'999, 1, 119'999},
                                           SpanCase{"two_minutes", 120'000, 2, 120'000},
                                           SpanCase{"an_hour", 3'600'000, 60, 3'600'000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlockSpan, extreme_stored_times_neither_overflow_nor_wrap) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(block_ended_at_ms(kMax - 10, kMax - 10), kMax);
  EXPECT_EQ(block_duration_minutes(kMin, kMax), static_cast<uint64_t>(UINT64_MAX / 60'000));
}

struct TitleCase {
  const char* title;
  bool notification;
};

class NotificationTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(NotificationTitle, judged_by_the_lower_cased_title) {
  EXPECT_EQ(is_notification_title(GetParam().title), GetParam().notification) << GetParam().title;
}

INSTANTIATE_TEST_SUITE_P(
    Titles, NotificationTitle,
    ::testing::Values(TitleCase{"Team Reminders", true}, TitleCase{"Dentist Reminder:", true},
                      TitleCase{"Build NOTIFICATION centre", true},
                      TitleCase{"Meeting is starting now", true},
                      TitleCase{"Software Update Available", true},
                      TitleCase{"Sign-in required", true},
                      TitleCase{"Authentication Required", true},
                      TitleCase{"Reminders app tips", false}, TitleCase{"Remind me later", false},
                      TitleCase{"Quarterly report.docx", false}, TitleCase{"", false}));

OpenSegment cursor_segment(int64_t span_ms) {
  OpenSegment s;
  s.signature = "app::Cursor::::::main.cc::0";
  s.source_type = "app";
  s.app_name = "Cursor";
  s.title = "main.cc";
  s.icon_url = "file:///own-icon.png";
  s.capture_level = "domain_and_title";
  s.started_at_ms = kStart;
  s.last_seen_at_ms = kStart + span_ms;
  s.last_checkpoint_at_ms = kStart;
  s.idle_seconds = 4;
  s.switch_count = 2;
  s.checkpoint_count = 3;
  s.metadata = test::metadata_of(json{{"appWorkspace", "vesperly"}});
  return s;
}

MeetingOverlayInfo standup() {
  return MeetingOverlayInfo{true, "zoom", "Standup", 0.5, "window_title", kStart};
}

class SegmentFlushStore : public test::SegmentStoreTest {
 protected:
  void SetUp() override {
    SegmentStoreTest::SetUp();
    env_->clock = clock_;
    env_->refresh_boot_snapshot = [this](const AppHandle&) { ++refreshes_; };
    app.manage(env_);
  }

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
  void poison_slot() {
    try {
      auto slot = open_segment_slot(app).lock("test");
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }

  std::vector<json> blocks() {
    return stored_rows("SELECT * FROM activity_blocks_local ORDER BY started_at_ms");
  }
  static json metadata_of(const json& row) {
    return json::parse(row["metadata_json"].get<std::string>());
  }

  std::shared_ptr<test::FakeClock> clock_ = std::make_shared<test::FakeClock>(kNow);
  std::shared_ptr<CaptureEnvironment> env_ = std::make_shared<CaptureEnvironment>();
  int refreshes_ = 0;
};

TEST_F(SegmentFlushStore, a_flushed_segment_becomes_one_block_and_its_stored_checkpoint_goes) {
  start_writer();
  OpenSegment segment = cursor_segment(125'000);
  enqueue_save_segment(app, segment);
  const uint64_t before = capture_revision(app);
  ASSERT_TRUE(enqueue_segment_flush(app, segment, FlushReason::kContextSwitch, *clock_).ok());
  EXPECT_EQ(capture_revision(app), before + 1);

  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 1u);
  const json& b = rows[0];
  EXPECT_THAT(b["local_block_id"].get<std::string>(),
              ::testing::MatchesRegex("block_[0-9]+_[0-9]+"));
  EXPECT_EQ(b["started_at_ms"], kStart);
  EXPECT_EQ(b["ended_at_ms"], kStart + 125'000);
  EXPECT_EQ(b["duration_minutes"], 2);
  EXPECT_EQ(b["source_type"], "app");
  EXPECT_EQ(b["app_name"], "Cursor");
  EXPECT_EQ(b["title"], "main.cc");
  EXPECT_EQ(b["icon_url"], nullptr);  // an app window's icon comes from the icon map only
  EXPECT_EQ(b["idle_seconds"], 4);
  EXPECT_EQ(b["switch_count"], 2);
  EXPECT_EQ(b["sample_count"], 1);
  EXPECT_EQ(b["target_category"], "deep_work");
  EXPECT_EQ(b["local_classification"], "deep_work");
  EXPECT_EQ(b["is_private"], 0);
  EXPECT_EQ(b["created_at_ms"], kNow);
  EXPECT_EQ(b["ended_by"], "context_switch");
  EXPECT_EQ(b["meeting_overlay_json"], nullptr);
  EXPECT_EQ(metadata_of(b), (json{{"appWorkspace", "vesperly"},
                                  {"flushReason", "context_switch"},
                                  {"switchCount", 2},
                                  {"checkpointCount", 3},
                                  {"workflowTags", {"coding"}}}));
  EXPECT_TRUE(stored_rows("SELECT * FROM open_activity_segment").empty());
}

TEST_F(SegmentFlushStore, block_members_follow_the_segment_and_its_metadata) {
  start_writer();
  // A meeting segment whose class was never stored, without a title of its own.
  OpenSegment meeting = cursor_segment(0);
  meeting.source_type = "meeting";
  meeting.app_name = "zoom.us";
  meeting.title.reset();
  meeting.started_at_ms = kStart + 1;
  meeting.metadata = test::metadata_of(
      json{{"contextTitle", "Standup"}, {"meetingOverlay", serialize_live_meeting(standup())}});
  ASSERT_TRUE(enqueue_segment_flush(app, meeting, FlushReason::kDeepIdle, *clock_).ok());

  // A browser segment keeps its own icon; metadata that is not an object starts over.
  OpenSegment page = cursor_segment(60'000);
  page.source_type = "browser";
  page.app_name = "Safari";
  page.domain = "netflix.com";
  page.target_category = "knowledge_synthesis";
  page.started_at_ms = kStart + 2;
  page.metadata.reset();
  page.foreign_metadata = "[1,2]";
  ASSERT_TRUE(enqueue_segment_flush(app, page, FlushReason::kLidClosed, *clock_).ok());

  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["title"], "Standup");
  EXPECT_EQ(rows[0]["target_category"], "workflow_management");
  EXPECT_EQ(rows[0]["local_classification"], "workflow_management");
  EXPECT_EQ(rows[0]["ended_at_ms"], kStart + 1 + 30'000);
  EXPECT_EQ(rows[0]["duration_minutes"], 1);
  EXPECT_EQ(rows[0]["meeting_overlay_json"], serialize_meeting_overlay_info(standup()));

  EXPECT_EQ(rows[1]["icon_url"], "file:///own-icon.png");
  EXPECT_EQ(rows[1]["target_category"], "knowledge_synthesis");
  EXPECT_EQ(rows[1]["local_classification"], "personal_other");
  EXPECT_EQ(metadata_of(rows[1]), (json{{"flushReason", "lid_closed"},
                                        {"switchCount", 2},
                                        {"checkpointCount", 3},
                                        {"workflowTags", {"streaming"}}}));
}

TEST_F(SegmentFlushStore, the_evidence_edge_leads_where_the_block_metadata_and_domain_say) {
  start_writer();
  OpenSegment code = cursor_segment(60'000);
  code.metadata = test::metadata_of(json{{"cwd", "/Users/me/src/engine"}, {"workspaceHint", ""}});
  ASSERT_TRUE(enqueue_segment_flush(app, code, FlushReason::kContextSwitch, *clock_).ok());
  OpenSegment page = cursor_segment(60'000);
  page.source_type = "browser";
  page.app_name = "Safari";
  page.domain = "github.com";
  page.started_at_ms = kStart + 1;
  page.metadata = test::metadata_of(json{{"browserUrl", "https://github.com/acme/app/pull/3"}});
  ASSERT_TRUE(enqueue_segment_flush(app, page, FlushReason::kContextSwitch, *clock_).ok());

  EXPECT_EQ(stored_rows("SELECT context_key, destination_key FROM evidence_graph "
                        "ORDER BY context_key"),
            (std::vector<json>{json{{"context_key", "Cursor|"},
                                    {"destination_key", "workspace:engine"}},
                               json{{"context_key", "Safari|github.com"},
                                    {"destination_key", "repo:acme/app"}}}));
}

TEST_F(SegmentFlushStore, only_short_blocks_with_a_notification_title_are_interruptions) {
  start_writer();
  OpenSegment brief = cursor_segment(60'000);
  brief.title = "New NOTIFICATION";
  OpenSegment longer = brief;
  longer.started_at_ms = kStart + 1;
  longer.last_seen_at_ms = kStart + 1 + 180'000;
  ASSERT_TRUE(enqueue_segment_flush(app, brief, FlushReason::kContextSwitch, *clock_).ok());
  ASSERT_TRUE(enqueue_segment_flush(app, longer, FlushReason::kContextSwitch, *clock_).ok());
  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(metadata_of(rows[0]).value("isInterrupt", false), true);
  EXPECT_FALSE(metadata_of(rows[1]).contains("isInterrupt"));
}

TEST_F(SegmentFlushStore, the_flush_facts_replace_members_of_their_names_in_any_form) {
  start_writer();
  OpenSegment brief = cursor_segment(60'000);
  brief.title = "New notification";
  brief.metadata = test::metadata_of(json{{"checkpointCount", 1.5},
                                          {"flushReason", 7},
                                          {"isInterrupt", "no"},
                                          {"switchCount", "many"},
                                          {"workflowTags", "x"},
                                          {"zoom", 2}});
  ASSERT_TRUE(enqueue_segment_flush(app, brief, FlushReason::kContextSwitch, *clock_).ok());
  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["metadata_json"],
            R"({"checkpointCount":3,"flushReason":"context_switch","isInterrupt":true,)"
            R"("switchCount":2,"workflowTags":["coding"],"zoom":2})");
}

TEST_F(SegmentFlushStore, an_app_block_takes_the_icon_the_icon_map_holds) {
  start_writer();
  // The icon map knows Cursor's icon alone.
  struct MappedIcons final : CaptureIcons {
    std::optional<std::string> cached_app_icon(const AppHandle&,
                                               const std::string& app) override {
      if (app == "Cursor") return "data:image/png;base64,AAA";
      return std::nullopt;
    }
    std::optional<std::string> request_app_icon(const AppHandle&, std::string_view,
                                                std::optional<int32_t>) override {
      return std::nullopt;
    }
    std::optional<std::string> favicon_url(std::string_view) override { return std::nullopt; }
  };
  install_capture_icons(app, std::make_shared<MappedIcons>());
  ASSERT_TRUE(enqueue_segment_flush(app, cursor_segment(60'000), FlushReason::kContextSwitch, *clock_).ok());
  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["icon_url"], "data:image/png;base64,AAA");
}

TEST_F(SegmentFlushStore, flush_open_segment_empties_the_slot_and_refreshes_the_start_up_snapshot) {
  start_writer();
  put_open(cursor_segment(90'000));
  const uint64_t generation = boot_snapshot_generation(app);
  ASSERT_TRUE(flush_open_segment(app, FlushReason::kExcludedContext).ok());
  EXPECT_FALSE(open_now());
  EXPECT_GT(boot_snapshot_generation(app), generation);
  EXPECT_EQ(refreshes_, 1);
  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["ended_by"], "excluded_context");
  EXPECT_EQ(rows[0]["created_at_ms"], kNow);

  // Nothing open: no block and no revision, but the snapshot is still refreshed.
  const uint64_t revision = capture_revision(app);
  ASSERT_TRUE(flush_open_segment(app, FlushReason::kDeepIdle).ok());
  EXPECT_EQ(capture_revision(app), revision);
  EXPECT_EQ(refreshes_, 2);
  EXPECT_EQ(blocks().size(), 1u);
}

TEST_F(SegmentFlushStore, the_flush_command_answers_whether_a_segment_was_open) {
  start_writer();
  const uint64_t revision = capture_revision(app);
  auto none = flush_active_segment(app, EndedBy::from_text("user asked"));
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(*none);
  EXPECT_EQ(capture_revision(app), revision);
  EXPECT_EQ(refreshes_, 0);

  put_open(cursor_segment(90'000));
  auto flushed = flush_active_segment(app, EndedBy::from_text("user asked"));
  ASSERT_TRUE(flushed.ok()) << flushed.error();
  EXPECT_TRUE(*flushed);
  EXPECT_FALSE(open_now());
  EXPECT_EQ(refreshes_, 1);
  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["ended_by"], "user asked");  // free text, stored unchanged
}

TEST_F(SegmentFlushStore, a_segment_whose_flush_fails_stays_open_for_the_next_flush) {
  start_writer();
  put_open(cursor_segment(90'000));
  auto failed = flush_segment_in_slot(
      app, [](const OpenSegment&) -> Status { return Error{"serialize block json: broken"}; });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "serialize block json: broken");
  ASSERT_TRUE(open_now());
  EXPECT_EQ(*open_now(), cursor_segment(90'000));

  ASSERT_TRUE(flush_open_segment(app, FlushReason::kContextSwitch).ok());
  EXPECT_FALSE(open_now());
  EXPECT_EQ(blocks().size(), 1u);
}

TEST_F(SegmentFlushStore, every_closer_reports_a_poisoned_slot_with_its_own_text) {
  put_open(cursor_segment(90'000));
  poison_slot();
  const std::string expected = "flush segment lock: poisoned lock: another task failed inside";
  const uint64_t revision = capture_revision(app);

  Status by_tick = flush_open_segment(app, FlushReason::kDeepIdle);
  ASSERT_FALSE(by_tick.ok());
  EXPECT_EQ(by_tick.error(), expected);
  auto by_command = flush_active_segment(app, EndedBy::from_text("user asked"));
  ASSERT_FALSE(by_command.ok());
  EXPECT_EQ(by_command.error(), expected);
  Status by_stop = flush_open_segment_for_stop(app, FlushReason::kAppExit);
  ASSERT_FALSE(by_stop.ok());
  EXPECT_EQ(by_stop.error(), expected);

  EXPECT_EQ(capture_revision(app), revision);
  EXPECT_EQ(refreshes_, 0);
}

TEST_F(SegmentFlushStore, the_stop_closes_the_segment_through_the_environment) {
  start_writer();
  put_open(cursor_segment(90'000));
  ASSERT_TRUE(flush_open_segment_for_stop(app, FlushReason::kAppExit).ok());
  EXPECT_FALSE(open_now());
  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["ended_by"], "app_exit");
}

class FlushCountingInput final : public InputCounterSource {
 public:
  std::optional<InputCounters> read_counters() override { return counters; }
  InputCounters counters;
};

TEST_F(SegmentFlushStore, the_block_counts_the_input_since_the_segments_last_summary) {
  start_writer();
  home.write_file("macsim/desktop.json", json{{"inputMonitoring", true}}.dump());
  auto input = std::make_shared<FlushCountingInput>();
  env_->input_counters = input;
  OpenSegment live = cursor_segment(90'000);
  native_input_summary(app, live, input.get(), *clock_);  // the tick's last run sets the baseline
  put_open(live);
  input->counters.key_down += 7;

  ASSERT_TRUE(flush_open_segment(app, FlushReason::kContextSwitch).ok());
  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 1u);
  const json metadata = metadata_of(rows[0]);
  EXPECT_EQ(metadata["interactionPrimitiveSummary"]["keypressCount"], 7);
  EXPECT_EQ(metadata["interactionSource"], "native_input");
}

TEST(FlushReason, every_reason_reads_back_from_its_text) {
  for (FlushReason reason :
       {FlushReason::kContextSwitch, FlushReason::kIdleAway, FlushReason::kDeepIdle,
        FlushReason::kSleepBreak, FlushReason::kStaleRecovery, FlushReason::kLidClosed,
        FlushReason::kDisplaySleep, FlushReason::kScreenLocked, FlushReason::kExcludedContext,
        FlushReason::kPhantomAlternation, FlushReason::kAppExit, FlushReason::kPrivateMode,
        FlushReason::kTrackingDisabled}) {
    EXPECT_EQ(parse_flush_reason(flush_reason_text(reason)), reason);
  }
  EXPECT_EQ(flush_reason_text(FlushReason::kPhantomAlternation), "phantom_alternation");
  EXPECT_EQ(parse_flush_reason("user asked"), std::nullopt);
}

}  // namespace
}  // namespace vesperly
