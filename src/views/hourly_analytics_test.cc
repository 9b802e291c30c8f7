#include "views/hourly_analytics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"
#include "testing/fake_clock.h"
#include "testing/scoped_time_zone.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

constexpr int64_t kHourlyMinute = 60'000;
constexpr int64_t kHourlyHour = 60 * kHourlyMinute;
constexpr int64_t kDay = 1'700'006'400'000;  // a UTC midnight (2023-11-15T00:00:00Z)

AnalyticsBlock hourly_block(std::optional<std::string> app, std::optional<std::string> classification,
                     int64_t start, double minutes) {
  return AnalyticsBlock{std::move(app), std::move(classification), start, minutes};
}

TEST(AnalyticsSummary, ratios_rounded_and_switches_per_hour_since_the_anchor) {
  AnalyticsTallies t;
  t.total_minutes = 90.0;
  t.focus_minutes = 30.0;
  t.longest_block_minutes = 45.0;
  t.context_switches = 3;
  t.day_anchor_ms = kDay + 8 * kHourlyHour;
  t.blocks_seen = 4;
  const AnalyticsSummary s = compute_analytics_summary(t, kDay + 10 * kHourlyHour);
  EXPECT_DOUBLE_EQ(s.focus_ratio, 0.333);
  EXPECT_DOUBLE_EQ(s.fragmentation, 0.5);
  EXPECT_DOUBLE_EQ(s.switches_per_hour, 1.5);
  EXPECT_EQ(s.computed_at_ms, kDay + 10 * kHourlyHour);
  EXPECT_EQ(s.blocks_seen, 4u);

  t.focus_minutes = 2.0;
  t.total_minutes = 3.0;
  t.longest_block_minutes = 1.0;
  EXPECT_DOUBLE_EQ(compute_analytics_summary(t, kDay + 10 * kHourlyHour).focus_ratio, 0.667);
  EXPECT_DOUBLE_EQ(compute_analytics_summary(t, kDay + 10 * kHourlyHour).fragmentation, 0.667);

  const AnalyticsSummary empty = compute_analytics_summary(AnalyticsTallies{}, kDay);
  EXPECT_EQ(empty.focus_ratio, 0.0);
  EXPECT_EQ(empty.fragmentation, 0.0);
  EXPECT_EQ(empty.switches_per_hour, 0.0) << "no anchor: one hour, no switches";
  EXPECT_FALSE(empty.top_focus_interrupter);
}

TEST(AnalyticsSummary, peak_focus_hour_with_ties_and_all_zero_buckets) {
  AnalyticsTallies t;
  AnalyticsSummary s = compute_analytics_summary(t, kDay);
  EXPECT_EQ(s.peak_focus_hour, 23);
  EXPECT_FALSE(s.has_peak_focus_hour);

  t.focus_minutes_by_hour[9] = 40.0;
  t.focus_minutes_by_hour[14] = 40.0;
  t.focus_minutes_by_hour[20] = 10.0;
  s = compute_analytics_summary(t, kDay);
  EXPECT_EQ(s.peak_focus_hour, 14) << "the later of equal buckets";
  EXPECT_TRUE(s.has_peak_focus_hour);
}

TEST(AnalyticsRounding, halves_go_away_from_zero_and_large_values_stay) {
  struct Row {
    double value;
    int decimals;
    double expected;
  };
  for (const Row& row : std::vector<Row>{{2.5, 0, 3.0},
                                         {-2.5, 0, -3.0},
                                         {0.3333333, 3, 0.333},
                                         {1.0 / 3.0 * 2.0, 3, 0.667},
                                         {1.125, 2, 1.13},
                                         {-0.0001, 3, -0.0},
                                         {1e300, 3, 1e300},
                                         {-1e300, 2, -1e300}}) {
    EXPECT_DOUBLE_EQ(round_to_decimals(row.value, row.decimals), row.expected)
        << row.value << " to " << row.decimals;
  }
  EXPECT_TRUE(std::isnan(round_to_decimals(std::nan(""), 3)));
  EXPECT_TRUE(std::isinf(round_to_decimals(INFINITY, 3)));
}

// A focus run broken by X counts X once; the block right after it breaks nothing.
TEST(AnalyticsTallies, focus_runs_and_their_interrupters) {
  AnalyticsRuntimeState state;
  const int64_t now = kDay + 12 * kHourlyHour;
  tally_block(state, hourly_block("Code", "deep_work", now - 3 * kHourlyHour, 30), now);
  tally_block(state, hourly_block("Code", "focus", now - 2 * kHourlyHour, 20), now);
  EXPECT_DOUBLE_EQ(state.tallies.focus_streak_minutes, 50.0);
  tally_block(state, hourly_block("X", "communication", now - kHourlyHour, 5), now);
  tally_block(state, hourly_block("Y", std::nullopt, now - 30 * kHourlyMinute, 5), now);
  EXPECT_EQ(state.tallies.focus_interrupters, (std::map<std::string, uint32_t>{{"X", 1}}));
  EXPECT_EQ(state.tallies.focus_streak_minutes, 0.0);
  EXPECT_DOUBLE_EQ(state.tallies.focus_minutes, 50.0);
  EXPECT_DOUBLE_EQ(state.tallies.total_minutes, 60.0);
  EXPECT_EQ(state.tallies.context_switches, 2u);
  EXPECT_EQ(state.tallies.apps_seen, (std::vector<std::string>{"Code", "X", "Y"}));
  EXPECT_EQ(compute_analytics_summary(state.tallies, now).top_focus_interrupter, "X");

  // A block without an application ends the run and counts nobody; a class differing only in
  // letter case is not focus.
  AnalyticsRuntimeState other;
  tally_block(other, hourly_block("Code", "deep_work", now - kHourlyHour, 10), now);
  tally_block(other, hourly_block(std::nullopt, "idle", now - 50 * kHourlyMinute, 10), now);
  tally_block(other, hourly_block("Code", "Deep_Work", now - 40 * kHourlyMinute, 10), now);
  EXPECT_TRUE(other.tallies.focus_interrupters.empty());
  EXPECT_DOUBLE_EQ(other.tallies.focus_minutes, 10.0);
  EXPECT_EQ(other.tallies.context_switches, 0u);
  EXPECT_DOUBLE_EQ(other.tallies.longest_block_minutes, 10.0);
}

TEST(AnalyticsTallies, focus_minutes_go_to_the_local_hour_the_block_started_in) {
  test::ScopedTimeZone zone("Asia/Kolkata");  // UTC+05:30, no daylight saving
  AnalyticsRuntimeState state;
  const int64_t start = kDay + 4 * kHourlyHour;  // 09:30 local
  tally_block(state, hourly_block("Code", "deep_work", start, 25), start + kHourlyHour);
  tally_block(state, hourly_block("Mail", "email", start, 10), start + kHourlyHour);
  EXPECT_DOUBLE_EQ(state.tallies.focus_minutes_by_hour[9], 25.0);
  EXPECT_DOUBLE_EQ(state.tallies.focus_minutes_by_hour[4], 0.0);
}

TEST(AnalyticsTallies, a_later_utc_day_starts_fresh_tallies) {
  AnalyticsRuntimeState state;
  tally_block(state, hourly_block("Code", "deep_work", kDay + 22 * kHourlyHour, 30), kDay + 23 * kHourlyHour);
  tally_block(state, hourly_block("Mail", "email", kDay + 23 * kHourlyHour, 10), kDay + 23 * kHourlyHour + 10 * kHourlyMinute);
  EXPECT_EQ(state.tallies.blocks_seen, 2u);

  const int64_t after_midnight = kDay + 24 * kHourlyHour + 20 * kHourlyMinute;
  tally_block(state, hourly_block("Docs", std::nullopt, after_midnight - 5 * kHourlyMinute, 5), after_midnight);
  EXPECT_EQ(state.tallies.blocks_seen, 1u);
  EXPECT_EQ(state.tallies.apps_seen, (std::vector<std::string>{"Docs"}));
  EXPECT_EQ(state.tallies.context_switches, 0u) << "the last application went with the reset";
  EXPECT_EQ(state.tallies.day_anchor_ms, after_midnight - 5 * kHourlyMinute);
}

// The first block of a new day that started before UTC midnight anchors the tallies at
// midnight, so the next block of the same day keeps it.
TEST(AnalyticsTallies, the_first_block_of_a_new_day_survives_the_next_one) {
  AnalyticsRuntimeState state;
  tally_block(state, hourly_block("Code", "deep_work", kDay + 20 * kHourlyHour, 30), kDay + 21 * kHourlyHour);
  const int64_t next_day = kDay + 24 * kHourlyHour;
  tally_block(state, hourly_block("Late", "deep_work", next_day - 10 * kHourlyMinute, 15),
              next_day + 5 * kHourlyMinute);
  EXPECT_EQ(state.tallies.day_anchor_ms, next_day);
  tally_block(state, hourly_block("Mail", "email", next_day + 20 * kHourlyMinute, 5), next_day + 25 * kHourlyMinute);
  EXPECT_EQ(state.tallies.blocks_seen, 2u);
  EXPECT_EQ(state.tallies.apps_seen, (std::vector<std::string>{"Late", "Mail"}));
  EXPECT_EQ(state.tallies.focus_interrupters, (std::map<std::string, uint32_t>{{"Mail", 1}}));

  // The very first block of a run anchors the same way.
  AnalyticsRuntimeState first;
  tally_block(first, hourly_block("Late", "deep_work", next_day - 10 * kHourlyMinute, 15),
              next_day + 5 * kHourlyMinute);
  tally_block(first, hourly_block("Mail", "email", next_day + 20 * kHourlyMinute, 5), next_day + 25 * kHourlyMinute);
  EXPECT_EQ(first.tallies.blocks_seen, 2u);
}

class AnalyticsRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ensure_db_connections(app_).ok()); }

  RuntimeEventRecord flushed(const std::string& id, double minutes) {
    return RuntimeEventRecord{0, 0, "capture", BlockFlushed{id, minutes}};
  }

  test::TempHome home_;
  AppHandle app_;
  test::FakeClock clock_{kDay + 15 * kHourlyHour};
};

TEST_F(AnalyticsRuntimeTest, a_stored_block_is_tallied_from_its_row) {
  test::exec_sql(app_,
                    "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
                    "duration_minutes, source_type, app_name, capture_level, created_at_ms, "
                    "local_classification) VALUES('b1', " +
                        std::to_string(kDay + 14 * kHourlyHour) + ", 0, 40, 'app', 'Code', "
                        "'deep_context', 1, 'deep_work')");
  handle_analytics_record(app_, flushed("b1", 3.0), clock_);
  const AnalyticsSummary s = analytics_summary_snapshot(app_);
  EXPECT_EQ(s.blocks_seen, 1u);
  EXPECT_EQ(s.apps_seen, (std::vector<std::string>{"Code"}));
  EXPECT_DOUBLE_EQ(s.focus_streak_minutes, 40.0) << "the row's duration, not the event's";
  EXPECT_DOUBLE_EQ(s.focus_ratio, 1.0);
  EXPECT_TRUE(s.has_peak_focus_hour);
}

TEST_F(AnalyticsRuntimeTest, a_missing_block_counts_with_the_events_duration_and_no_focus) {
  handle_analytics_record(app_, flushed("ghost", 12.0), clock_);
  handle_analytics_record(app_, RuntimeEventRecord{0, 0, "writer", WriteCommitted{1, 2}}, clock_);
  const AnalyticsSummary s = analytics_summary_snapshot(app_);
  EXPECT_EQ(s.blocks_seen, 1u);
  EXPECT_TRUE(s.apps_seen.empty());
  EXPECT_EQ(s.focus_ratio, 0.0);
  EXPECT_DOUBLE_EQ(s.fragmentation, 0.0);
  auto state = analytics_state(app_)->runtime.lock("test");
  ASSERT_TRUE(state.ok());
  EXPECT_DOUBLE_EQ((*state)->tallies.total_minutes, 12.0);
  EXPECT_EQ((*state)->tallies.day_anchor_ms, clock_.now_ms()) << "started now";
}

TEST_F(AnalyticsRuntimeTest, quiet_spells_recompute_only_after_a_block) {
  handle_analytics_quiet(app_, clock_);
  EXPECT_EQ(analytics_summary_snapshot(app_), AnalyticsSummary{});
  handle_analytics_record(app_, flushed("ghost", 10.0), clock_);
  clock_.advance_ms(kHourlyHour);
  handle_analytics_quiet(app_, clock_);
  EXPECT_EQ(analytics_summary_snapshot(app_).computed_at_ms, clock_.now_ms());
}

}  // namespace
}  // namespace vesperly
