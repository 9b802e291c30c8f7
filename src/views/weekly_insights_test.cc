#include "views/weekly_insights.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "activity/saturating_math.h"
#include "store/database.h"
#include "store/settings.h"
#include "testing/fake_clock.h"
#include "testing/scoped_time_zone.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

constexpr int64_t kWeeklyMinute = 60'000;
constexpr int64_t kWeeklyHour = 60 * kWeeklyMinute;
constexpr int64_t kDayMs = 24 * kWeeklyHour;
constexpr int64_t kMidnight = 1'700'006'400'000;  // 2023-11-15T00:00:00Z
constexpr int64_t kNow = kMidnight + 18 * kWeeklyHour;   // today 18:00 (UTC)

ActivityBlock weekly_block(int64_t start, int64_t minutes, std::optional<std::string> category = {},
                    int64_t switches = 0) {
  ActivityBlock b;
  b.started_at_ms = start;
  b.ended_at_ms = saturating_add(start, saturating_mul(minutes, kWeeklyMinute));
  b.duration_minutes = minutes;
  b.source_type = "app";
  b.target_category = std::move(category);
  b.switch_count = switches;
  return b;
}

ActivityBlock meeting(int64_t start, int64_t minutes) {
  ActivityBlock b = weekly_block(start, minutes);
  b.source_type = "meeting";
  return b;
}

// Local days are UTC days here, so the worked weeks read the same on every machine.
class InsightsTest : public ::testing::Test {
 protected:
  test::ScopedTimeZone zone_{"UTC"};
};

TEST_F(InsightsTest, an_empty_store_gives_the_empty_window) {
  test::TempHome home;
  AppHandle app;
  test::FakeClock clock(kNow);
  auto result = insights(app, std::nullopt, clock);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(
      serialize_weekly_insights(*result),
      R"j({"today":{"trackedMinutes":0,"focusMinutes":0,"meetingMinutes":0,"contextSwitches":0,)j"
      R"j("longestBlockMinutes":0,"distractionMinutes":0},"trend":[],)j"
      R"j("focusQuality":{"score":0,"previousScore":null,"delta":null,"trend":"flat",)j"
      R"j("windowLabel":"Last 7 days","components":[)j"
      R"j({"key":"deep_work_ratio","label":"Deep Work Ratio","score":0,"value":"0%","detail":"0 min of 0 min tracked"},)j"
      R"j({"key":"meeting_load","label":"Meeting Load","score":100,"value":"0%","detail":"0 min in meetings"},)j"
      R"j({"key":"context_switches","label":"Context Switches","score":100,"value":"0/hr","detail":"0 total switches today"},)j"
      R"j({"key":"longest_focus","label":"Longest Focus Block","score":0,"value":"0 min","detail":"Longest uninterrupted focus session"}],)j"
      R"j("whyChanged":["Focus patterns are stable"]},)j"
      R"j("consistency":{"score":0,"previousScore":null,"delta":null,"trend":"flat",)j"
      R"j("windowLabel":"Last 7 days","components":[)j"
      R"j({"key":"daily_variance","label":"Daily Variance","score":0,"value":"0 min","detail":"Std dev of daily tracked time (mean 0 min)"},)j"
      R"j({"key":"active_days","label":"Active Days","score":0,"value":"0/7","detail":"Days with tracked activity"}],)j"
      R"j("whyChanged":["Only 0 of 7 days had tracked activity","Daily tracked time varies significantly"]},)j"
      R"j("calibration":{"personalized":false,"sampleDays":7,"label":"Local device data"},)j"
      R"j("evidence":{"meetingLoad":{"label":"Meeting Load","value":"0%","detail":"0 min meetings / 0 min total","trend":"flat","status":"good"},)j"
      R"j("switchDensity":{"label":"Switch Density","value":"0/hr","detail":"0 switches over 0.0 hrs","trend":"flat","status":"good"},)j"
      R"j("overtimeRisk":{"label":"Overtime Risk","value":"Low","detail":"0 min tracked over 0 active days (avg 0/day)","trend":"flat","status":"good"},)j"
      R"j("distractionExposure":{"label":"Distraction Exposure","value":"0%","detail":"0 min in distracting apps/sites","trend":"flat","status":"good"}},)j"
      R"j("insights":["Keep building local history for more detailed insights"]})j");
}

TEST(InsightWindow, requested_days_are_clamped_before_any_arithmetic) {
  struct Row {
    std::optional<int64_t> requested;
    int64_t days;
  };
  for (const Row& row : std::vector<Row>{{std::nullopt, 7},
                                         {0, 1},
                                         {-5, 1},
                                         {1, 1},
                                         {12, 12},
                                         {31, 30},
                                         {1000, 30},
                                         {std::numeric_limits<int64_t>::max(), 30},
                                         {std::numeric_limits<int64_t>::min(), 1}}) {
    EXPECT_EQ(insight_window_days(row.requested), row.days)
        << (row.requested ? std::to_string(*row.requested) : "absent");
  }
  const WeeklyInsights w = compute_weekly_insights({}, 30, kNow);
  EXPECT_EQ(w.calibration.sample_days, 30);
  EXPECT_EQ(w.focus_quality.window_label, "Last 30 days");
  EXPECT_EQ(w.consistency.window_label, "Last 30 days");
}

struct DeltaCase {
  const char* name;
  int64_t today_focus;  // of 100 tracked minutes; yesterday scored 40
  std::optional<int64_t> delta;
  const char* trend;
  std::vector<std::string> why_changed;
};

class InsightsDelta : public InsightsTest, public ::testing::WithParamInterface<DeltaCase> {};

TEST_P(InsightsDelta, delta_texts_at_their_thresholds) {
  const DeltaCase& c = GetParam();
  const int64_t yesterday = kMidnight - kDayMs;
  const WeeklyInsights w = compute_weekly_insights(
      {weekly_block(yesterday + 9 * kWeeklyHour, 40, "deep_work"), weekly_block(yesterday + 10 * kWeeklyHour, 60),
       weekly_block(kMidnight + 9 * kWeeklyHour, c.today_focus, "deep_work"),
       weekly_block(kMidnight + 11 * kWeeklyHour, 100 - c.today_focus)},
      7, kNow);
  EXPECT_EQ(w.focus_quality.previous_score, 40);
  EXPECT_EQ(w.focus_quality.score, c.today_focus);
  EXPECT_EQ(w.focus_quality.delta, c.delta);
  EXPECT_EQ(w.focus_quality.trend, c.trend);
  EXPECT_EQ(w.focus_quality.why_changed, c.why_changed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InsightsDelta,
    ::testing::Values(
        DeltaCase{"up_12", 52, 12, "up", {"Focus time increased significantly vs yesterday"}},
        DeltaCase{"up_10_no_text", 50, 10, "up", {"Focus patterns are stable"}},
        DeltaCase{"flat_5", 45, 5, "flat", {"Focus patterns are stable"}},
        DeltaCase{"down_6_no_text", 34, -6, "down", {"Focus patterns are stable"}},
        DeltaCase{"down_11", 29, -11, "down", {"Focus time decreased significantly vs yesterday"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InsightsTest, a_block_crossing_midnight_counts_on_its_start_day) {
  const WeeklyInsights w = compute_weekly_insights(
      {weekly_block(kMidnight - 30 * kWeeklyMinute, 120, "deep_work"), weekly_block(kMidnight + 9 * kWeeklyHour, 10)}, 7,
      kNow);
  ASSERT_EQ(w.trend.size(), 2u);
  EXPECT_EQ(w.trend[0], (InsightTrendDay{"2023-11-14", 120, 0, 120, 100}));
  EXPECT_EQ(w.trend[1], (InsightTrendDay{"2023-11-15", 0, 0, 10, 0}));
  EXPECT_EQ(w.today.tracked_minutes, 10);
  EXPECT_EQ(w.today.longest_block_minutes, 0) << "yesterday's block is not today's";
  EXPECT_EQ(w.insights, (std::vector<std::string>{
                            "Focus time is low. Try scheduling distraction-free blocks"}));
}

TEST_F(InsightsTest, covered_minutes_join_overlaps_and_truncate_each_run) {
  const int64_t nine = kMidnight + 9 * kWeeklyHour;
  ActivityBlock half_minute_later = weekly_block(nine + 3 * kWeeklyHour + 30'000, 1);
  const WeeklyInsights w = compute_weekly_insights(
      {weekly_block(nine, 60), weekly_block(nine + 30 * kWeeklyMinute, 60), weekly_block(nine + 3 * kWeeklyHour, 1),
       half_minute_later},
      7, kNow);
  EXPECT_EQ(w.today.tracked_minutes, 91) << "90 of the overlap, 1 of the 90-second run";
}

TEST_F(InsightsTest, overtime_threshold_over_seven_active_days) {
  for (auto [last_minutes, value, status] :
       std::vector<std::tuple<int64_t, const char*, const char*>>{{481, "Elevated", "watch"},
                                                                  {480, "Low", "good"}}) {
    std::vector<ActivityBlock> week;
    for (int day = 6; day >= 1; --day) week.push_back(weekly_block(kMidnight - day * kDayMs + kWeeklyHour, 480));
    week.push_back(weekly_block(kMidnight + kWeeklyHour, last_minutes));
    const WeeklyInsights w = compute_weekly_insights(week, 7, kNow);
    EXPECT_EQ(w.evidence.overtime_risk.value, std::string(value)) << last_minutes;
    EXPECT_EQ(w.evidence.overtime_risk.status, std::string(status));
    EXPECT_EQ(w.evidence.overtime_risk.detail,
              std::to_string(2880 + last_minutes) + " min tracked over 7 active days (avg 480/day)");
    EXPECT_EQ(w.consistency.why_changed.size(), 1u);
  }
}

TEST_F(InsightsTest, meeting_load_threshold_and_the_moderate_day) {
  const int64_t nine = kMidnight + 9 * kWeeklyHour;
  for (auto [meeting_minutes, texts] : std::vector<std::pair<int64_t, std::vector<std::string>>>{
           {40, {"Focus patterns are stable"}}, {41, {"Meeting load is high at 41%"}}}) {
    const WeeklyInsights w = compute_weekly_insights(
        {meeting(nine, meeting_minutes), weekly_block(nine + kWeeklyHour, 100 - meeting_minutes)}, 7, kNow);
    EXPECT_EQ(w.focus_quality.why_changed, texts) << meeting_minutes;
  }

  // Focus 50, a window meeting share of 20 and a switch density of exactly 10.
  const WeeklyInsights w = compute_weekly_insights(
      {weekly_block(nine, 60, "deep_work", 20), meeting(nine + kWeeklyHour, 24), weekly_block(nine + 84 * kWeeklyMinute, 36)},
      7, kNow);
  EXPECT_EQ(w.focus_quality.score, 50);
  EXPECT_EQ(w.evidence.switch_density.value, "10/hr");
  EXPECT_EQ(w.evidence.meeting_load.value, "20%");
  EXPECT_EQ(w.insights, (std::vector<std::string>{
                            "Moderate focus today. Consider blocking off dedicated deep work time"}));
}

TEST_F(InsightsTest, evidence_statuses_at_their_thresholds) {
  const int64_t nine = kMidnight + 9 * kWeeklyHour;
  struct Row {
    int64_t share;  // of 100 stored minutes (switches over one hour for the switch card)
    const char* meeting;
    const char* switches;
    const char* distraction;
  };
  for (const Row& row : std::vector<Row>{{8, "good", "good", "good"},
                                         {9, "good", "watch", "good"},
                                         {10, "good", "watch", "good"},
                                         {11, "good", "watch", "watch"},
                                         {15, "good", "watch", "watch"},
                                         {16, "good", "risk", "watch"},
                                         {25, "good", "risk", "watch"},
                                         {26, "good", "risk", "risk"},
                                         {30, "good", "risk", "risk"},
                                         {31, "watch", "risk", "risk"},
                                         {50, "watch", "risk", "risk"},
                                         {51, "risk", "risk", "risk"}}) {
    const WeeklyInsights meetings = compute_weekly_insights(
        {meeting(nine, row.share), weekly_block(nine + 2 * kWeeklyHour, 100 - row.share)}, 7, kNow);
    EXPECT_EQ(meetings.evidence.meeting_load.status, std::string(row.meeting)) << row.share;
    const WeeklyInsights switches =
        compute_weekly_insights({weekly_block(nine, 60, std::nullopt, row.share)}, 7, kNow);
    EXPECT_EQ(switches.evidence.switch_density.status, std::string(row.switches)) << row.share;
    const WeeklyInsights distraction = compute_weekly_insights(
        {weekly_block(nine, row.share, "personal_other"), weekly_block(nine + 2 * kWeeklyHour, 100 - row.share)}, 7,
        kNow);
    EXPECT_EQ(distraction.evidence.distraction_exposure.status, std::string(row.distraction))
        << row.share;
  }
}

TEST_F(InsightsTest, a_worked_week_scores_and_advises) {
  std::vector<ActivityBlock> week;
  const int64_t nine = kMidnight + 9 * kWeeklyHour;
  week.push_back(weekly_block(nine - 2 * kDayMs, 240, "deep_work", 8));
  week.push_back(weekly_block(nine - kDayMs, 120, "personal_other", 30));
  week.push_back(weekly_block(nine, 180, "deep_work", 10));
  week.push_back(meeting(nine + 4 * kWeeklyHour, 60));
  const WeeklyInsights w = compute_weekly_insights(week, 7, kNow);

  EXPECT_EQ(w.today, (InsightTodayTotals{240, 180, 60, 10, 180, 0}));
  EXPECT_EQ(w.focus_quality.score, 75);
  EXPECT_EQ(w.focus_quality.previous_score, 0);
  EXPECT_EQ(w.focus_quality.delta, 75);
  EXPECT_EQ(w.focus_quality.components[2].value, "2/hr");
  EXPECT_EQ(w.focus_quality.components[2].score, 90);
  EXPECT_EQ(w.focus_quality.components[3].score, 100);
  EXPECT_EQ(w.focus_quality.components[1].score, 75);
  // Daily totals 240, 120, 240: mean 200, sample deviation 69.28, cv 0.346.
  EXPECT_EQ(w.consistency.score, 65);
  EXPECT_EQ(w.consistency.components[0].value, "69 min");
  EXPECT_EQ(w.consistency.components[1].value, "3/7");
  EXPECT_EQ(w.consistency.components[1].score, 42);
  EXPECT_EQ(w.consistency.why_changed,
            (std::vector<std::string>{"Only 3 of 7 days had tracked activity"}));
  EXPECT_EQ(w.evidence.distraction_exposure,
            (EvidenceCard{"Distraction Exposure", "20%", "120 min in distracting apps/sites",
                          "flat", "watch"}));
  EXPECT_EQ(w.evidence.switch_density,
            (EvidenceCard{"Switch Density", "5/hr", "48 switches over 10.0 hrs", "flat", "good"}));
  EXPECT_EQ(w.insights, (std::vector<std::string>{
                            "Strong focus performance today \u2014 keep protecting deep work "
                            "blocks"}));
}

// Stored durations and switch counts may be anything (blocks also arrive from the browser):
// every sum and product stops at the range's end instead of wrapping.
TEST_F(InsightsTest, huge_stored_values_saturate_instead_of_overflowing) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const WeeklyInsights w = compute_weekly_insights(
      {weekly_block(kMidnight + kWeeklyHour, kMax / 2, "deep_work", kMax),
       weekly_block(kMidnight + 2 * kWeeklyHour, kMax / 2, "personal_other", kMax), meeting(kNow, kMax)},
      7, kNow);
  EXPECT_EQ(w.evidence.meeting_load.detail, std::to_string(kMax) + " min meetings / " +
                                                std::to_string(kMax) + " min total");
  EXPECT_EQ(w.evidence.meeting_load.value, "100%");
  EXPECT_EQ(w.evidence.distraction_exposure.value, "49%");
  EXPECT_GE(w.today.tracked_minutes, 0);
  EXPECT_EQ(w.today.context_switches, kMax);
  EXPECT_GE(w.focus_quality.score, 0);
  EXPECT_LE(w.focus_quality.score, 100);
  EXPECT_EQ(w.focus_quality.components[3].score, 100);
  EXPECT_EQ(w.focus_quality.components[2].score, 0);
  EXPECT_EQ(w.evidence.switch_density.value, "60/hr");
}

class StoredInsightsTest : public InsightsTest {
 protected:
  void SetUp() override { ASSERT_TRUE(ensure_db_connections(app_).ok()); }

  void store(const std::string& id, int64_t start, int64_t minutes, const std::string& app,
             const std::string& domain, const std::string& category) {
    test::exec_sql(
        app_,
        "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, app_name, domain, capture_level, created_at_ms, "
        "target_category) VALUES('" +
            id + "', " + std::to_string(start) + ", 0, " + std::to_string(minutes) + ", 'app', '" +
            app + "', " + (domain.empty() ? "NULL" : "'" + domain + "'") + ", 'deep_context', 1, '" +
            category + "')");
  }

  void set_setting(const std::string& key, const std::string& value) {
    auto db = db_write_lock(app_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(set_setting_value(**db, key, value).ok());
  }

  test::TempHome home_;
  AppHandle app_;
  test::FakeClock clock_{kNow};
};

TEST_F(StoredInsightsTest, excluded_applications_and_domains_are_left_out) {
  store("code", kMidnight + 9 * kWeeklyHour, 30, "Code", "", "deep_work");
  store("chat", kMidnight + 10 * kWeeklyHour, 60, "Slack", "", "personal_other");
  store("news", kMidnight + 12 * kWeeklyHour, 20, "Safari", "www.news.example", "personal_other");
  store("old", kMidnight - 8 * kDayMs, 50, "Code", "", "deep_work");  // outside the window
  set_setting("excludedApps", R"(["slack"])");
  set_setting("excludedDomains", R"(["news.example"])");

  auto result = insights(app_, 7, clock_);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->today.tracked_minutes, 30);
  EXPECT_EQ(result->today.distraction_minutes, 0);
  EXPECT_EQ(result->evidence.distraction_exposure.value, "0%");
  EXPECT_EQ(result->trend.size(), 1u);

  auto wider = insights(app_, 9, clock_);
  ASSERT_TRUE(wider.ok());
  EXPECT_EQ(wider->trend.size(), 2u);
}

TEST_F(StoredInsightsTest, an_unreadable_table_is_reported_with_the_prepare_prefix) {
  test::exec_sql(app_, "DROP TABLE activity_blocks_local");
  auto result = insights(app_, std::nullopt, clock_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rfind("insights_prepare: ", 0), 0u) << result.error();
}

}  // namespace
}  // namespace vesperly
