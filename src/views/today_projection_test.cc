#include "views/today_projection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "activity/saturating_math.h"
#include "base/local_day.h"
#include "store/database.h"
#include "testing/fake_clock.h"
#include "testing/recording_windows.h"
#include "testing/scoped_env.h"
#include "testing/scoped_time_zone.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"
#include "views/home_summary.h"
#include "views/projection_runtime.h"
#include "views/view_runtimes.h"

namespace vesperly {
namespace {

constexpr int64_t kTodayMinute = 60'000;
constexpr int64_t kTodayHour = 60 * kTodayMinute;

std::string sql_text(const std::optional<std::string>& text) {
  return text ? "'" + *text + "'" : "NULL";
}

struct StoredBlock {
  std::string id;
  int64_t start_min = 0;  // minutes after the day's first instant
  int64_t minutes = 0;
  std::optional<std::string> app = "Code";
  std::string source_type = "app";
  std::optional<std::string> target_category;
  std::optional<std::string> workflow_class;
  std::optional<std::string> overlay;
};

ProjectionBlock fold_input(const StoredBlock& b) {
  return ProjectionBlock{b.app.value_or(""), static_cast<double>(b.minutes), b.source_type,
                         b.target_category, b.workflow_class, b.overlay};
}

RuntimeEventRecord flushed(const std::string& id, double minutes = 0.0) {
  RuntimeEventRecord record;
  record.source = "capture";
  record.event = BlockFlushed{id, minutes};
  return record;
}

// A fresh store, a clock at noon of a fixed local day and two recording windows.
class ProjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensure_db_connections(app_).ok());
    windows_ = test::RecordingWindows::install(app_, {"main", "agent-status"});
    day_start_ = local_day_window_at(1'700'000'000'000).start_ms;
    clock_.set_now_ms(day_start_ + 12 * kTodayHour);
  }

  void store(const StoredBlock& b) {
    const int64_t start = day_start_ + b.start_min * kTodayMinute;
    test::exec_sql(
        app_,
        "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, app_name, capture_level, created_at_ms, target_category, "
        "workflow_class, meeting_overlay_json) VALUES('" +
            b.id + "', " + std::to_string(start) + ", " +
            std::to_string(saturating_add(start, saturating_mul(b.minutes, kTodayMinute))) + ", " +
            std::to_string(b.minutes) +
            ", '" + b.source_type + "', " + sql_text(b.app) + ", 'deep_context', 1, " +
            sql_text(b.target_category) + ", " + sql_text(b.workflow_class) + ", " +
            sql_text(b.overlay) + ")");
  }

  TodayProjection rebuilt() {
    rebuild_from_db(app_, clock_);
    return projection_snapshot(app_);
  }

  // Rebuilds over an empty day, then hands each block to the runtime as a flush event.
  TodayProjection folded(const std::vector<StoredBlock>& blocks) {
    rebuild_from_db(app_, clock_);
    for (const StoredBlock& b : blocks) {
      store(b);
      handle_projection_record(app_, flushed(b.id), clock_);
    }
    return projection_snapshot(app_);
  }

  size_t scripts_sent() { return windows_->window(0).scripts().size(); }

  test::TempHome home_;
  AppHandle app_;
  test::FakeClock clock_;
  std::shared_ptr<test::RecordingWindows> windows_;
  int64_t day_start_ = 0;
};

TEST_F(ProjectionTest, json_before_any_rebuild_and_after_a_rebuild_over_an_empty_day) {
  EXPECT_EQ(get_projection_state(app_),
            R"({"todayActiveMinutes":0.0,"todayFocusMinutes":0.0,"todayMeetingMinutes":0.0,)"
            R"("todayContextSwitches":0,"todayLongestBlockMinutes":0.0,"todayLongestBlockApp":"",)"
            R"("todayWorkflowMix":{},"todayTopWorkspaces":[],"todayBlocksCount":0,)"
            R"("lastUpdatedRevision":0,"projectionVersion":0,"today":""})");

  rebuild_from_db(app_, clock_);
  EXPECT_EQ(get_projection_state(app_),
            R"({"todayActiveMinutes":0.0,"todayFocusMinutes":0.0,"todayMeetingMinutes":0.0,)"
            R"("todayContextSwitches":0,"todayLongestBlockMinutes":0.0,"todayLongestBlockApp":"",)"
            R"("todayWorkflowMix":{},"todayTopWorkspaces":[],"todayBlocksCount":0,)"
            R"("lastUpdatedRevision":0,"projectionVersion":1,"today":")" +
                current_local_day_key(clock_) + R"("})");
}

TEST_F(ProjectionTest, json_of_a_folded_block_names_every_member_in_order) {
  TodayProjection p = folded({{"a", 600, 25, "Code", "meeting", "deep_work"}});
  EXPECT_EQ(serialize_today_projection(p),
            R"({"todayActiveMinutes":25.0,"todayFocusMinutes":25.0,"todayMeetingMinutes":25.0,)"
            R"("todayContextSwitches":0,"todayLongestBlockMinutes":25.0,"todayLongestBlockApp":"Code",)"
            R"("todayWorkflowMix":{"deep_work":25.0},"todayTopWorkspaces":[["deep_work",25.0]],)"
            R"("todayBlocksCount":1,"lastUpdatedRevision":1,"projectionVersion":1,"today":")" +
                current_local_day_key(clock_) + R"("})");
  const std::string script = windows_->window(1).scripts().back();
  EXPECT_EQ(script.rfind(R"(window.dispatchEvent(new CustomEvent("vesperly:projection-updated", { detail: {"todayActiveMinutes":25.0,)", 0), 0u) << script;
}

struct OverlapCase {
  const char* name;
  std::vector<StoredBlock> blocks;
  double rebuild_active;
  double folded_active;
};

class ProjectionOverlap : public ProjectionTest,
                          public ::testing::WithParamInterface<OverlapCase> {};

// A rebuild sees the day's intervals at once and counts shared time once; a fold adds each
// block's whole duration.
TEST_P(ProjectionOverlap, rebuild_counts_overlap_once_and_folds_add) {
  const OverlapCase& c = GetParam();
  for (const StoredBlock& b : c.blocks) store(b);
  TodayProjection built = rebuilt();
  EXPECT_DOUBLE_EQ(built.today_active_minutes, c.rebuild_active);
  EXPECT_EQ(built.today_blocks_count, c.blocks.size());
  EXPECT_EQ(built.last_updated_revision, 0u);

  TodayProjection fresh;
  for (const StoredBlock& b : c.blocks) fold_flushed_block(fold_input(b), fresh);
  EXPECT_DOUBLE_EQ(fresh.today_active_minutes, c.folded_active);
  EXPECT_EQ(fresh.last_updated_revision, c.blocks.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectionOverlap,
    ::testing::Values(
        OverlapCase{"overlapping", {{"a", 600, 30}, {"b", 615, 30}}, 45.0, 60.0},
        OverlapCase{"touching", {{"a", 600, 30}, {"b", 630, 30}}, 60.0, 60.0},
        OverlapCase{"contained_focus",
                    {{"a", 600, 60, "Code", "app", "deep_work"},
                     {"b", 610, 10, "Code", "app", "deep_work"},
                     {"c", 700, 5}},
                    65.0, 75.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProjectionTest, rebuild_splits_focus_meeting_and_categories_by_union) {
  store({"a", 540, 60, "Code", "app", "deep_work", "personal_other"});
  store({"b", 570, 60, "Code", "app", "deep_work"});
  store({"c", 660, 30, "Zoom", "meeting"});
  store({"d", 700, 10, "Safari", "app", std::nullopt, std::nullopt, R"({"active":true})"});
  store({"e", 720, 20, "Notes", "app", "Deep Work", "odd_class"});
  TodayProjection p = rebuilt();
  EXPECT_DOUBLE_EQ(p.today_focus_minutes, 90.0);
  EXPECT_DOUBLE_EQ(p.today_meeting_minutes, 40.0);
  EXPECT_DOUBLE_EQ(p.today_active_minutes, 150.0);
  EXPECT_EQ(p.today_workflow_mix,
            (std::map<std::string, double>{
                {"deep_work", 90.0}, {"odd_class", 20.0}, {"operational_support", 40.0}}));
  EXPECT_DOUBLE_EQ(p.today_longest_block_minutes, 60.0);
  EXPECT_EQ(p.today_longest_block_app, "Code") << "the first of equal maxima";
  EXPECT_EQ(p.last_app_name, "Notes");
}

// Applications A, A, B, none, B: the rebuild counts the none as a change (2), folds skip it (1).
TEST_F(ProjectionTest, context_switches_of_a_rebuild_and_of_folds) {
  const std::vector<StoredBlock> blocks = {
      {"1", 600, 5, "A"}, {"2", 610, 5, "A"}, {"3", 620, 5, "B"},
      {"4", 630, 5, std::nullopt}, {"5", 640, 5, "B"}};
  EXPECT_EQ(folded(blocks).today_context_switches, 1u);
  EXPECT_EQ(rebuilt().today_context_switches, 2u);
}

// Stored durations may be anything (blocks also arrive from the browser): an interval's end stops
// at the range's end instead of wrapping round to before its start.
TEST_F(ProjectionTest, huge_stored_durations_saturate_instead_of_wrapping) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  store({"huge", 600, kMax});
  store({"after", 700, 10});
  TodayProjection p = rebuilt();
  const int64_t start = day_start_ + 600 * kTodayMinute;
  EXPECT_DOUBLE_EQ(p.today_active_minutes, static_cast<double>(kMax - start) / kTodayMinute);
  EXPECT_GT(p.today_active_minutes, 0.0);
  EXPECT_EQ(p.today_blocks_count, 2u);
  EXPECT_DOUBLE_EQ(p.today_longest_block_minutes, static_cast<double>(kMax));
}

TEST_F(ProjectionTest, top_workspaces_keep_the_ten_largest_categories) {
  TodayProjection p;
  for (int i = 0; i < 12; ++i) {
    fold_flushed_block({"App", static_cast<double>(i + 1), "app", std::nullopt,
                        "class" + std::to_string(i)},
                       p);
  }
  ASSERT_EQ(p.today_top_workspaces.size(), 10u);
  EXPECT_EQ(p.today_top_workspaces.front(), (std::pair<std::string, double>{"class11", 12.0}));
  EXPECT_EQ(p.today_top_workspaces.back(), (std::pair<std::string, double>{"class2", 3.0}));
}

TEST_F(ProjectionTest, a_zero_minute_fold_still_creates_its_category) {
  TodayProjection p;
  fold_flushed_block({"", 0.0, "app", "knowledge_synthesis", std::nullopt}, p);
  EXPECT_EQ(p.today_workflow_mix, (std::map<std::string, double>{{"knowledge_synthesis", 0.0}}));
  EXPECT_EQ(p.today_blocks_count, 1u);
  EXPECT_EQ(p.last_updated_revision, 1u);
  EXPECT_EQ(p.today_longest_block_app, "");
}

TEST_F(ProjectionTest, a_block_counted_by_the_rebuild_is_not_folded_again) {
  // Committed after the subscription and before the first rebuild: the rebuild reads it and its
  // flush event still waits in the queue.
  store({"early", 600, 30});
  rebuild_from_db(app_, clock_);
  const size_t sent = scripts_sent();
  ::testing::internal::CaptureStderr();
  handle_projection_record(app_, flushed("early", 30.0), clock_);
  handle_projection_record(app_, flushed("early", 30.0), clock_);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "[projection] block early already counted, skipped"),
            std::string::npos);
  TodayProjection p = projection_snapshot(app_);
  EXPECT_DOUBLE_EQ(p.today_active_minutes, 30.0);
  EXPECT_EQ(p.today_blocks_count, 1u);
  EXPECT_EQ(p.last_updated_revision, 0u);
  EXPECT_EQ(scripts_sent(), sent);

  // A later block is folded once, however often its event arrives.
  store({"later", 700, 10});
  handle_projection_record(app_, flushed("later"), clock_);
  handle_projection_record(app_, flushed("later"), clock_);
  EXPECT_EQ(projection_snapshot(app_).today_blocks_count, 2u);
  EXPECT_EQ(projection_snapshot(app_).last_updated_revision, 1u);
  EXPECT_EQ(scripts_sent(), sent + 1);
}

TEST_F(ProjectionTest, a_missing_block_is_logged_and_ignored) {
  rebuild_from_db(app_, clock_);
  const TodayProjection before = projection_snapshot(app_);
  ::testing::internal::CaptureStderr();
  handle_projection_record(app_, flushed("ghost", 12.0), clock_);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[projection] block ghost not found in DB: "), std::string::npos) << log;
  EXPECT_EQ(projection_snapshot(app_), before);
  EXPECT_EQ(scripts_sent(), 0u);
}

TEST_F(ProjectionTest, records_of_other_kinds_change_nothing_and_send_nothing) {
  rebuild_from_db(app_, clock_);
  const TodayProjection before = projection_snapshot(app_);
  for (RuntimeEvent event : std::vector<RuntimeEvent>{
           CaptureTickCompleted{1, "Code", false}, SegmentUpdated{2, "sig"},
           WriteCommitted{1, 3}, EnrichmentReceived{std::nullopt, "http"}, IconResolved{"Code"},
           MeetingStateChanged{"inactive", std::nullopt}}) {
    handle_projection_record(app_, RuntimeEventRecord{0, 0, "test", event}, clock_);
  }
  EXPECT_EQ(projection_snapshot(app_), before);
  EXPECT_EQ(scripts_sent(), 0u);
}

TEST_F(ProjectionTest, a_new_local_day_rebuilds_instead_of_folding) {
  store({"late", 23 * 60 + 30, 20});  // started before midnight, flushed after
  rebuild_from_db(app_, clock_);
  const std::string first_day = projection_snapshot(app_).today;

  clock_.set_now_ms(local_day_window_at(day_start_).end_ms + 5 * kTodayMinute);
  handle_projection_record(app_, flushed("late"), clock_);
  TodayProjection p = projection_snapshot(app_);
  EXPECT_NE(p.today, first_day);
  EXPECT_EQ(p.today, current_local_day_key(clock_));
  EXPECT_EQ(p.today_blocks_count, 0u) << "yesterday's block is not today's";
  EXPECT_EQ(p.last_updated_revision, 0u);
  EXPECT_EQ(scripts_sent(), 1u);
}

TEST_F(ProjectionTest, a_quiet_spell_rebuilds_only_a_projection_of_an_earlier_day) {
  handle_projection_quiet(app_, clock_);
  EXPECT_EQ(projection_snapshot(app_).projection_version, 0) << "never built: not rebuilt";

  rebuild_from_db(app_, clock_);
  handle_projection_quiet(app_, clock_);
  EXPECT_EQ(scripts_sent(), 0u) << "same day: nothing to do";

  clock_.set_now_ms(local_day_window_at(day_start_).end_ms + kTodayHour);
  ::testing::internal::CaptureStderr();
  handle_projection_quiet(app_, clock_);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("[projection] day changed to " +
                                                          current_local_day_key(clock_) +
                                                          ", rebuilding"),
            std::string::npos);
  EXPECT_EQ(projection_snapshot(app_).today, current_local_day_key(clock_));
  EXPECT_EQ(scripts_sent(), 1u);
}

TEST(ProjectionWithoutStore, a_rebuild_that_cannot_open_the_store_keeps_the_projection) {
  test::ScopedEnv no_home("HOME", std::nullopt);
  AppHandle app;
  TodayProjection p;
  fold_flushed_block({"Code", 5.0, "app"}, p);
  (*projection_state(app)->cell.write("test"))->projection = p;
  ::testing::internal::CaptureStderr();
  rebuild_from_db(app);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "[projection] rebuild_from_db: DB unavailable: "),
            std::string::npos);
  EXPECT_EQ(projection_snapshot(app), p);
}

struct ZoneDay {
  const char* name;
  const char* zone;
  CivilDate date;
  MidnightKind kind;
};

class ProjectionAcrossMidnightChanges : public ProjectionTest,
                                        public ::testing::WithParamInterface<ZoneDay> {};

// Days whose local midnight is skipped or repeated still rebuild and fold without failing, and
// count the block that starts at the day's first instant.
TEST_P(ProjectionAcrossMidnightChanges, rebuild_and_fold_never_fail) {
  test::ScopedTimeZone zone(GetParam().zone);
  ASSERT_EQ(local_midnight(GetParam().date).kind, GetParam().kind) << "the zone's rules changed";
  const LocalDayWindow day = local_day_window(GetParam().date);
  day_start_ = day.start_ms;
  clock_.set_now_ms(day.start_ms + 3 * kTodayHour);
  store({"first", 0, 30});
  store({"yesterday", -60, 30});

  TodayProjection p = rebuilt();
  EXPECT_EQ(p.projection_version, 1);
  EXPECT_EQ(p.today, local_day_key(static_cast<uint64_t>(day.start_ms)));
  EXPECT_EQ(p.today_blocks_count, 1u);
  EXPECT_DOUBLE_EQ(p.today_active_minutes, 30.0);

  store({"next", 60, 15});
  handle_projection_record(app_, flushed("next"), clock_);
  EXPECT_EQ(projection_snapshot(app_).today_blocks_count, 2u);
  EXPECT_EQ(projection_snapshot(app_).last_updated_revision, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, ProjectionAcrossMidnightChanges,
    ::testing::Values(ZoneDay{"sao_paulo_skipped", "America/Sao_Paulo", {2018, 11, 4}, MidnightKind::kSkipped},
                      ZoneDay{"havana_skipped", "America/Havana", {2024, 3, 10}, MidnightKind::kSkipped},
                      ZoneDay{"havana_repeated", "America/Havana", {2024, 11, 3}, MidnightKind::kRepeated}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProjectionParts, category_and_meeting_rules_over_stored_columns) {
  struct Row {
    std::optional<std::string> target, workflow;
    std::string expected;
  };
  for (const Row& row : std::vector<Row>{{"deep_work", "personal_other", "deep_work"},
                                         {"Deep Work", std::nullopt, "operational_support"},
                                         {std::nullopt, "odd", "odd"},
                                         {"nonsense", "", ""},
                                         {std::nullopt, std::nullopt, "operational_support"}}) {
    EXPECT_EQ(effective_category_from_parts(row.target, row.workflow), row.expected)
        << row.target.value_or("(none)") << " / " << row.workflow.value_or("(none)");
  }
  EXPECT_TRUE(is_meeting_source("meeting", R"({"active":false})"));
  EXPECT_TRUE(is_meeting_source("app", R"( {"active":true} )"));
  EXPECT_FALSE(is_meeting_source("app", R"({"active":"true"})"));
  EXPECT_FALSE(is_meeting_source("app", R"({"active":1})"));
  EXPECT_FALSE(is_meeting_source("app", "not json"));
  EXPECT_FALSE(is_meeting_source("app", std::nullopt));
}

// The threads end to end: set-up's start builds and sends the projection, a flush published on
// the bus is folded by "projection-runtime" and tallied by "analytics-runtime", and the stop
// joins both.
TEST_F(ProjectionTest, runtimes_fold_published_blocks_and_join_at_stop) {
  RuntimeEventBus bus(clock_);
  store({"before", 600, 10});
  ViewRuntimeOptions options;
  options.clock = &clock_;
  options.projection_quiet = std::chrono::milliseconds(50);
  options.analytics_quiet = std::chrono::milliseconds(50);
  ASSERT_TRUE(start_view_runtimes(app_, bus, options).ok());
  EXPECT_TRUE(start_view_runtimes(app_, bus, options).ok()) << "a second start does nothing";
  EXPECT_EQ(projection_snapshot(app_).today_blocks_count, 1u);
  EXPECT_EQ(scripts_sent(), 1u);

  store({"after", 700, 20});
  bus.publish("capture", BlockFlushed{"after", 20.0});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (projection_snapshot(app_).last_updated_revision == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop_view_runtimes(app_);
  EXPECT_FALSE(app_.managed<ViewRuntimes>()->running());
  EXPECT_EQ(projection_snapshot(app_).today_blocks_count, 2u);
  EXPECT_DOUBLE_EQ(projection_snapshot(app_).today_active_minutes, 30.0);
}

}  // namespace
}  // namespace vesperly
