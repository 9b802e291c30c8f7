#include "activity/historical_reprocessing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "store/database.h"
#include "testing/scoped_time_zone.h"
#include "testing/store_sql.h"
#include "testing/stored_rows.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using ::testing::ElementsAre;

constexpr int64_t kStamp = 1'800'000'000'000;
constexpr int64_t kReprocessMinute = 60'000;
constexpr int64_t kReprocessHour = 3'600'000;
// 2024-03-05T00:00:00Z; the fixture runs in UTC so days are plain.
constexpr int64_t kMarch5 = 1'709'596'800'000;
constexpr int64_t kDayMs = 86'400'000;

struct ReprocessRow {
  std::string id;
  int64_t started_at_ms = kMarch5 + kReprocessHour;
  std::string source_type = "app";
  std::optional<std::string> app_name;
  std::optional<std::string> domain;
  std::optional<std::string> title;
  std::optional<std::string> metadata_json;
  std::optional<std::string> workflow_class;
  std::optional<std::string> meeting_overlay_json;
  int64_t is_private = 0;
};

struct Stored {
  std::optional<std::string> workflow_class;
  std::optional<std::string> meeting_overlay_json;
  std::optional<int64_t> reprocessed_at_ms;
  std::optional<int64_t> classifier_version;
};

// A clock whose wall reading can run a test's step from inside the day, where the writer lock
// is held.
class HookClock final : public Clock {
 public:
  int64_t now_ms() const override {
    if (on_now) on_now();
    return kStamp;
  }
  int64_t monotonic_ms() const override { return 0; }
  std::function<void()> on_now;
};

class ReprocessTest : public ::testing::Test {
 protected:
  void exec(const std::string& sql) { vesperly::test::exec_sql(app_, sql); }

  void insert(const ReprocessRow& r) {
    auto db = db_write_lock(app_);
    ASSERT_TRUE(db.ok()) << db.error();
    auto stmt = (*db)->prepare(
        "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, app_name, domain, title, capture_level, is_private, "
        "created_at_ms, metadata_json, workflow_class, meeting_overlay_json) VALUES(?1, ?2, ?2 + "
        "60000, 1, ?3, ?4, ?5, ?6, 'deep_context', ?7, ?2, ?8, ?9, ?10)");
    ASSERT_TRUE(stmt.ok()) << stmt.error();
    ASSERT_TRUE(stmt->bind_text(1, r.id).ok());
    ASSERT_TRUE(stmt->bind_int64(2, r.started_at_ms).ok());
    ASSERT_TRUE(stmt->bind_text(3, r.source_type).ok());
    ASSERT_TRUE(stmt->bind_optional_text(4, r.app_name).ok());
    ASSERT_TRUE(stmt->bind_optional_text(5, r.domain).ok());
    ASSERT_TRUE(stmt->bind_optional_text(6, r.title).ok());
    ASSERT_TRUE(stmt->bind_int64(7, r.is_private).ok());
    ASSERT_TRUE(stmt->bind_optional_text(8, r.metadata_json).ok());
    ASSERT_TRUE(stmt->bind_optional_text(9, r.workflow_class).ok());
    ASSERT_TRUE(stmt->bind_optional_text(10, r.meeting_overlay_json).ok());
    ASSERT_TRUE(stmt->run().ok());
  }

  // Blocks a minute apart from 01:00 on 5 March, one per application.
  void insert_apps(const std::vector<std::string>& apps) {
    for (size_t i = 0; i < apps.size(); ++i) {
      insert({.id = "b" + std::to_string(i),
              .started_at_ms = kMarch5 + kReprocessHour + static_cast<int64_t>(i) * kReprocessMinute,
              .app_name = apps[i]});
    }
  }

  Stored stored(const std::string& id) {
    auto db = db_write_lock(app_);
    EXPECT_TRUE(db.ok()) << db.error();
    auto stmt = (*db)->prepare(
        "SELECT workflow_class, meeting_overlay_json, reprocessed_at_ms, "
        "workflow_classifier_version FROM activity_blocks_local WHERE local_block_id = ?1");
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(stmt->bind_text(1, id).ok());
    auto row = stmt->step();
    EXPECT_TRUE(row.ok() && *row) << id;
    return {stmt->column_optional_text(0), stmt->column_optional_text(1),
            stmt->column_optional_int64(2), stmt->column_optional_int64(3)};
  }

  std::vector<std::optional<std::string>> classes(size_t n) {
    std::vector<std::optional<std::string>> out;
    for (size_t i = 0; i < n; ++i) out.push_back(stored("b" + std::to_string(i)).workflow_class);
    return out;
  }

  ReprocessReport day(const std::string& text) {
    auto report = reprocess_day_blocking(app_, text, clock_);
    EXPECT_TRUE(report.ok()) << report.error();
    return report.ok() ? *report : ReprocessReport{};
  }

  test::ScopedTimeZone utc_{"UTC"};
  test::TempHome home_;
  AppHandle app_;
  HookClock clock_;
};

TEST_F(ReprocessTest, empty_day_reports_zeros) {
  insert({.id = "other_day", .started_at_ms = kMarch5 - 1});
  EXPECT_EQ(day("2024-03-05"), ReprocessReport{});
  EXPECT_FALSE(stored("other_day").reprocessed_at_ms);
}

TEST_F(ReprocessTest, recomputes_classes_and_overlays_then_only_restamps) {
  insert({.id = "code", .started_at_ms = kMarch5, .app_name = "Code", .title = "main.cc"});
  insert({.id = "zoom",
          .started_at_ms = kMarch5 + 3 * kReprocessHour,
          .app_name = "zoom.us",
          .workflow_class = "workflow_management",
          // What capture wrote: a full overlay, not the reduced one.
          .meeting_overlay_json =
              R"({"active":true,"confidence":0.9,"meetingTitle":"Sync","provider":"Zoom",)"
              R"("source":"app","startedAtMs":1})"});
  insert({.id = "stale",
          .started_at_ms = kMarch5 + 2 * kReprocessHour,
          .app_name = "Code",
          .workflow_class = "deep_work",
          .meeting_overlay_json = R"({"active":true})"});
  insert({.id = "private",
          .started_at_ms = kMarch5 + kDayMs - 1,
          .app_name = "Code",
          .is_private = 1});

  ReprocessReport first = day("2024-03-05");
  EXPECT_EQ(first.blocks_processed, 4);
  EXPECT_EQ(first.workflow_class_changed, 2);   // the two NULL classes
  EXPECT_EQ(first.meeting_overlay_changed, 2);  // zoom replaced, stale cleared
  EXPECT_EQ(first.reverse_smoothed, 0);
  EXPECT_EQ(stored("code").workflow_class, "deep_work");
  EXPECT_EQ(stored("code").classifier_version, 1);
  EXPECT_EQ(stored("zoom").meeting_overlay_json,
            R"({"active":true,"confidence":0.8,"provider":"zoom.us"})");
  EXPECT_FALSE(stored("stale").meeting_overlay_json);
  EXPECT_EQ(stored("private").workflow_class, "privacy_protected");
  for (const char* id : {"code", "zoom", "stale", "private"}) {
    EXPECT_EQ(stored(id).reprocessed_at_ms, kStamp) << id;
  }

  exec("UPDATE activity_blocks_local SET reprocessed_at_ms = 5, workflow_classifier_version = 7");
  ReprocessReport second = day("2024-03-05");
  EXPECT_EQ(second, (ReprocessReport{4, 0, 0, 0, 0}));
  EXPECT_EQ(stored("zoom").reprocessed_at_ms, kStamp);
  EXPECT_EQ(stored("zoom").classifier_version, 7);  // only the stamp was written
}

// A second run over a day that needs nothing: every row of the store reads as it did, but for
// the stamp of the day's own blocks, the edges of the day included and its neighbours excluded.
TEST_F(ReprocessTest, unchanged_day_keeps_every_row_and_restamps_only_its_own_blocks) {
  // Classes in runs, so that no lone class between equal neighbours is smoothed again.
  insert({.id = "day_start", .started_at_ms = kMarch5, .app_name = "Code"});
  insert({.id = "code", .started_at_ms = kMarch5 + kReprocessHour / 2, .app_name = "Code"});
  insert({.id = "meeting", .started_at_ms = kMarch5 + kReprocessHour, .app_name = "zoom.us"});
  insert({.id = "meeting_on", .started_at_ms = kMarch5 + 3 * kReprocessHour / 2, .app_name = "zoom.us"});
  insert(
      {.id = "private", .started_at_ms = kMarch5 + 2 * kReprocessHour, .app_name = "Code", .is_private = 1});
  insert({.id = "day_end", .started_at_ms = kMarch5 + kDayMs - 1, .app_name = "Code"});
  insert({.id = "day_before", .started_at_ms = kMarch5 - 1, .app_name = "Code"});
  insert({.id = "day_after", .started_at_ms = kMarch5 + kDayMs, .app_name = "Code"});
  day("2024-03-05");
  exec("UPDATE activity_blocks_local SET reprocessed_at_ms = 5");

  auto rows = [&] {
    auto db = db_write_lock(app_);
    EXPECT_TRUE(db.ok()) << db.error();
    return test::query_rows(**db, "SELECT * FROM activity_blocks_local ORDER BY id",
                            test::RowShape::kObjects);
  };
  std::vector<nlohmann::json> expected = rows();
  for (auto& row : expected) {
    const std::string id = row["local_block_id"];
    if (id != "day_before" && id != "day_after") row["reprocessed_at_ms"] = kStamp;
  }
  EXPECT_EQ(day("2024-03-05"), (ReprocessReport{6, 0, 0, 0, 0}));
  EXPECT_EQ(rows(), expected);
}

struct MeetingCase {
  std::string name;
  ReprocessRow row;
  std::optional<std::string> overlay;
  std::string workflow_class;
};

void PrintTo(const MeetingCase& c, std::ostream* os) { *os << c.name; }

class ReprocessMeetingTest : public ReprocessTest,
                             public ::testing::WithParamInterface<MeetingCase> {};

TEST_P(ReprocessMeetingTest, meeting_signals_and_page_address) {
  ReprocessRow row = GetParam().row;
  row.id = "b";
  insert(row);
  day("2024-03-05");
  EXPECT_EQ(stored("b").meeting_overlay_json, GetParam().overlay);
  EXPECT_EQ(stored("b").workflow_class, GetParam().workflow_class);
}

const std::string kUnknownOverlay = R"({"active":true,"confidence":0.8,"provider":"unknown"})";

INSTANTIATE_TEST_SUITE_P(
    Signals, ReprocessMeetingTest,
    ::testing::Values(
        MeetingCase{
            "meeting_source", {.source_type = "meeting"}, kUnknownOverlay, "workflow_management"},
        MeetingCase{"meeting_domain",
                    {.source_type = "browser", .app_name = "", .domain = "meet.google.com"},
                    R"({"active":true,"confidence":0.8,"provider":""})",
                    "workflow_management"},
        MeetingCase{
            "meeting_words", {.title = "Daily standup"}, kUnknownOverlay, "operational_support"},
        MeetingCase{"meeting_active_flag",
                    {.metadata_json = R"({"meetingActive":true})"},
                    kUnknownOverlay,
                    "operational_support"},
        MeetingCase{"meeting_active_text_is_not_the_flag",
                    {.metadata_json = R"({"meetingActive":"true"})"},
                    std::nullopt,
                    "operational_support"},
        MeetingCase{"join_link_in_browser_url",
                    {.source_type = "browser",
                     .metadata_json = R"({"browserUrl":"https://zoom.us/j/123"})"},
                    kUnknownOverlay,
                    "workflow_management"},
        MeetingCase{
            "join_link_only_in_url",
            {.source_type = "browser", .metadata_json = R"({"url":"https://zoom.us/j/123"})"},
            std::nullopt,
            "workflow_management"},
        MeetingCase{
            "url_classifies_a_browser_block",
            {.source_type = "browser", .metadata_json = R"({"url":"https://github.com/acme/app"})"},
            std::nullopt,
            "deep_work"},
        // A browserUrl that is not a text hides the url member.
        MeetingCase{"browser_url_of_another_kind",
                    {.source_type = "browser",
                     .metadata_json = R"({"browserUrl":5,"url":"https://github.com/acme"})"},
                    std::nullopt,
                    "operational_support"},
        MeetingCase{"invalid_metadata",
                    {.app_name = "Code", .metadata_json = "{not json"},
                    std::nullopt,
                    "deep_work"}),
    [](const ::testing::TestParamInfo<MeetingCase>& info) { return info.param.name; });

struct SmoothCase {
  std::string name;
  std::vector<std::string> apps;
  std::vector<std::string> classes;
  int64_t smoothed;
};

void PrintTo(const SmoothCase& c, std::ostream* os) { *os << c.name; }

class ReprocessSmoothingTest : public ReprocessTest,
                               public ::testing::WithParamInterface<SmoothCase> {};

TEST_P(ReprocessSmoothingTest, lone_classes_between_equal_neighbours_take_theirs) {
  const auto& c = GetParam();
  insert_apps(c.apps);
  ReprocessReport report = day("2024-03-05");
  EXPECT_EQ(report.reverse_smoothed, c.smoothed);
  std::vector<std::optional<std::string>> expected(c.classes.begin(), c.classes.end());
  EXPECT_EQ(classes(c.apps.size()), expected);
}

constexpr const char* kX = "deep_work";
constexpr const char* kY = "workflow_management";

INSTANTIATE_TEST_SUITE_P(
    Sequences, ReprocessSmoothingTest,
    ::testing::Values(
        SmoothCase{"xyx", {"Code", "Slack", "Code"}, {kX, kX, kX}, 1},
        SmoothCase{"xyyx", {"Code", "Slack", "Slack", "Code"}, {kX, kY, kY, kX}, 0},
        SmoothCase{"two_blocks", {"Code", "Slack"}, {kX, kY}, 0},
        SmoothCase{"xyxyx", {"Code", "Slack", "Code", "Slack", "Code"}, {kX, kX, kX, kX, kX}, 2}),
    [](const ::testing::TestParamInfo<SmoothCase>& info) { return info.param.name; });

TEST_F(ReprocessTest, smoothed_block_counts_as_changed_even_when_its_stored_class_matches) {
  for (int i = 0; i < 3; ++i) {
    insert({.id = "b" + std::to_string(i),
            .started_at_ms = kMarch5 + i * kReprocessMinute,
            .app_name = i == 1 ? "Slack" : "Code",
            .workflow_class = kX});
  }
  ReprocessReport report = day("2024-03-05");
  EXPECT_EQ(report.workflow_class_changed, 1);
  EXPECT_EQ(report.reverse_smoothed, 1);
  EXPECT_EQ(stored("b1").classifier_version, 1);
  EXPECT_FALSE(stored("b0").classifier_version);
}

TEST_F(ReprocessTest, day_across_a_clock_change_runs_midnight_to_midnight) {
  test::ScopedTimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
  // 2024-03-31 in Berlin: 23:00Z on the 30th to 22:00Z on the 31st, 23 hours.
  constexpr int64_t kStart = 1'711'839'600'000;
  insert({.id = "first", .started_at_ms = kStart});
  insert({.id = "last", .started_at_ms = kStart + 23 * kReprocessHour - 1});
  insert({.id = "next_day", .started_at_ms = kStart + 23 * kReprocessHour});
  insert({.id = "day_before", .started_at_ms = kStart - 1});
  EXPECT_EQ(day("2024-03-31").blocks_processed, 2);
  EXPECT_FALSE(stored("next_day").reprocessed_at_ms);
  EXPECT_FALSE(stored("day_before").reprocessed_at_ms);
}

TEST_F(ReprocessTest, midnight_skipped_or_repeated_is_refused) {
  // Summer time begins at midnight on the first Sunday of September and ends at 01:00 on the
  // first Sunday of April, so those midnights are skipped and doubled.
  test::ScopedTimeZone zone("XST3XDT,M9.1.0/0,M4.1.0/1");
  for (const char* text : {"2024-09-01", "2024-08-31", "2024-04-07", "2024-04-06"}) {
    auto report = reprocess_day_blocking(app_, text, clock_);
    ASSERT_FALSE(report.ok()) << text;
    EXPECT_EQ(report.error(), "tz error");
  }
  EXPECT_TRUE(reprocess_day_blocking(app_, "2024-09-02", clock_).ok());
}

struct InvalidDayCase {
  std::string text;
  std::string error;
};

void PrintTo(const InvalidDayCase& c, std::ostream* os) { *os << "'" << c.text << "'"; }

class InvalidDayTest : public ReprocessTest,
                       public ::testing::WithParamInterface<InvalidDayCase> {};

TEST_P(InvalidDayTest, names_the_day_and_the_reason) {
  auto report = reprocess_day_blocking(app_, GetParam().text, clock_);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, InvalidDayTest,
    ::testing::Values(
        InvalidDayCase{"2024-02-30", "invalid day '2024-02-30': no such calendar date"},
        InvalidDayCase{"2023-02-29", "invalid day '2023-02-29': no such calendar date"},
        InvalidDayCase{"2024-13-01", "invalid day '2024-13-01': no such calendar date"},
        InvalidDayCase{"2024-3-5", "invalid day '2024-3-5': expected a date written YYYY-MM-DD"},
        InvalidDayCase{"05.03.2024",
                       "invalid day '05.03.2024': expected a date written YYYY-MM-DD"},
        InvalidDayCase{"2024-03-05 ",
                       "invalid day '2024-03-05 ': expected a date written YYYY-MM-DD"},
        InvalidDayCase{"", "invalid day '': expected a date written YYYY-MM-DD"}));

TEST_F(ReprocessTest, leap_day_is_a_day) {
  insert({.id = "leap", .started_at_ms = kMarch5 - 5 * kDayMs});  // 29 February
  EXPECT_EQ(day("2024-02-29").blocks_processed, 1);
}

TEST_F(ReprocessTest, failure_inside_the_day_rolls_the_whole_day_back) {
  insert_apps({"Code", "Slack", "Notes"});
  exec(
      "CREATE TRIGGER refuse_b1 BEFORE UPDATE ON activity_blocks_local WHEN old.local_block_id = "
      "'b1' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto report = reprocess_day_blocking(app_, "2024-03-05", clock_);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "update block b1: refused");
  EXPECT_FALSE(stored("b0").workflow_class);
  EXPECT_FALSE(stored("b0").reprocessed_at_ms);
}

TEST_F(ReprocessTest, unreadable_row_fails_the_day_before_any_write) {
  insert_apps({"Code"});
  exec("UPDATE activity_blocks_local SET is_private = 'yes'");
  auto report = reprocess_day_blocking(app_, "2024-03-05", clock_);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "row: column is_private (index 7): expected integer, found text");
  EXPECT_FALSE(stored("b0").reprocessed_at_ms);
}

TEST_F(ReprocessTest, range_sums_its_days) {
  insert({.id = "d1", .started_at_ms = kMarch5, .app_name = "Code"});
  insert({.id = "d3a", .started_at_ms = kMarch5 + 2 * kDayMs, .app_name = "Code"});
  insert({.id = "d3b", .started_at_ms = kMarch5 + 2 * kDayMs + 1, .source_type = "meeting"});
  insert({.id = "outside", .started_at_ms = kMarch5 + 3 * kDayMs});
  auto report = reprocess_range_blocking(app_, "2024-03-05", "2024-03-07", clock_);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(*report, (ReprocessReport{3, 3, 1, 0, 0}));
  EXPECT_FALSE(stored("outside").reprocessed_at_ms);
  EXPECT_EQ(reprocess_report_text(*report),
            R"({"blocksProcessed":3,"workflowClassChanged":3,"meetingOverlayChanged":1,)"
            R"("reverseSmoothed":0,"durationMs":0})");
}

TEST_F(ReprocessTest, range_edge_texts) {
  insert({.id = "d1", .started_at_ms = kMarch5});
  auto backwards = reprocess_range_blocking(app_, "2024-03-06", "2024-03-05", clock_);
  ASSERT_TRUE(backwards.ok()) << backwards.error();
  EXPECT_EQ(*backwards, ReprocessReport{});

  auto bad_start = reprocess_range_blocking(app_, "March 5", "2024-03-05", clock_);
  ASSERT_FALSE(bad_start.ok());
  EXPECT_EQ(bad_start.error(), "invalid start_day 'March 5': expected a date written YYYY-MM-DD");
  auto bad_end = reprocess_range_blocking(app_, "2024-03-05", "2024-02-31", clock_);
  ASSERT_FALSE(bad_end.ok());
  EXPECT_EQ(bad_end.error(), "invalid end_day '2024-02-31': no such calendar date");
  EXPECT_FALSE(stored("d1").reprocessed_at_ms);
}

TEST_F(ReprocessTest, failing_day_ends_the_range_and_earlier_days_stay) {
  test::ScopedTimeZone zone("XST3XDT,M9.1.0/0,M4.1.0/1");
  // 2024-08-30 is plain; 2024-08-31 ends at a skipped midnight.
  insert({.id = "plain", .started_at_ms = 1'725'019'200'000});  // 2024-08-30T12:00Z
  // A later block, so the range's stored span reaches over the failing day.
  insert({.id = "later", .started_at_ms = 1'725'278'400'000});  // 2024-09-02T12:00Z
  auto report = reprocess_range_blocking(app_, "2024-08-30", "2024-09-02", clock_);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "tz error");
  EXPECT_EQ(stored("plain").reprocessed_at_ms, kStamp);
}

TEST_F(ReprocessTest, range_lets_other_writers_in_between_days) {
  // Blocks on the first and the last day of a long range. While the first day holds the writer
  // lock, another writer starts waiting for it; it must get its turn before the last day runs.
  insert({.id = "first", .started_at_ms = kMarch5});
  insert({.id = "last", .started_at_ms = kMarch5 + 29 * kDayMs});
  std::atomic<bool> other_wrote{false};
  std::optional<bool> wrote_before_last_day;
  std::thread other;
  int calls = 0;
  clock_.on_now = [&] {
    if (++calls == 1) {
      other = std::thread([&] {
        auto db = db_write_lock(app_);
        if (db.ok()) other_wrote = true;
      });
    } else {
      wrote_before_last_day = other_wrote.load();
    }
  };
  auto report = reprocess_range_blocking(app_, "2024-03-05", "2024-04-03", clock_);
  other.join();
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->blocks_processed, 2);
  EXPECT_EQ(wrote_before_last_day, true);
}

}  // namespace
}  // namespace vesperly
