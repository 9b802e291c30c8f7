#include "activity/evidence_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "store/database.h"
#include "testing/fake_clock.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using ::testing::ElementsAre;

constexpr int64_t kDay = 86'400'000;
// 2024-03-01T23:59:00Z: one minute before a UTC day ends.
constexpr int64_t kLateMarchFirst = 1'709'337'540'000;

struct DateCase {
  int64_t ms;
  std::string expected;
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << c.ms; }

class UtcDateTextTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(UtcDateTextTest, writes_zero_padded_utc_dates) {
  EXPECT_EQ(utc_date_text(GetParam().ms), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Instants, UtcDateTextTest,
                         ::testing::Values(DateCase{0, "1970-01-01"},
                                           DateCase{kDay - 1, "1970-01-01"},
                                           DateCase{kLateMarchFirst, "2024-03-01"},
                                           DateCase{kLateMarchFirst + 60'000, "2024-03-02"},
                                           DateCase{-1, "1970-01-01"}));

class EvidenceGraphTest : public ::testing::Test {
 protected:
  void exec(const std::string& sql) { vesperly::test::exec_sql(app_, sql); }

  // An edge of one observation, last seen at `last_seen`.
  void insert_edge(const std::string& context, const std::string& destination, int64_t last_seen) {
    exec(
        "INSERT INTO evidence_graph(context_key, destination_key, occurrences, total_minutes, "
        "first_seen_ms, last_seen_ms) VALUES('" +
        context + "', '" + destination + "', 1, 1.0, " + std::to_string(last_seen) + ", " +
        std::to_string(last_seen) + ")");
  }

  int64_t count(const std::string& where = "1") {
    auto db = db_write_lock(app_);
    EXPECT_TRUE(db.ok());
    auto stmt = (*db)->prepare("SELECT COUNT(*) FROM evidence_graph WHERE " + where);
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    EXPECT_TRUE(stmt->step().value());
    return stmt->column_int64(0);
  }

  std::vector<EvidenceEdge> query(const std::string& context) {
    auto edges = query_evidence_blocking(app_, context);
    EXPECT_TRUE(edges.ok()) << edges.error();
    return edges.ok() ? *edges : std::vector<EvidenceEdge>{};
  }

  test::TempHome home_;
  AppHandle app_;
  test::FakeClock clock_{kLateMarchFirst};
};

TEST_F(EvidenceGraphTest, first_record_creates_the_edge) {
  ASSERT_TRUE(record_evidence_blocking(app_, "code|", "repo:o/r", 2.5, "app", clock_).ok());
  auto edges = query("code|");
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].destination_key, "repo:o/r");
  EXPECT_EQ(edges[0].occurrences, 1);
  EXPECT_DOUBLE_EQ(edges[0].total_minutes, 2.5);
  EXPECT_EQ(edges[0].first_seen_ms, kLateMarchFirst);
  EXPECT_EQ(edges[0].last_seen_ms, kLateMarchFirst);
  EXPECT_THAT(edges[0].days_seen, ElementsAre("2024-03-01"));
  EXPECT_THAT(edges[0].sources, ElementsAre("app"));
}

TEST_F(EvidenceGraphTest, records_accumulate_per_utc_day_and_source) {
  ASSERT_TRUE(record_evidence_blocking(app_, "c", "d", 10, "app", clock_).ok());
  clock_.advance_ms(30'000);
  ASSERT_TRUE(record_evidence_blocking(app_, "c", "d", -4, "browser", clock_).ok());
  auto edges = query("c");
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].occurrences, 2);
  EXPECT_DOUBLE_EQ(edges[0].total_minutes, 6.0);
  EXPECT_THAT(edges[0].days_seen, ElementsAre("2024-03-01"));
  EXPECT_THAT(edges[0].sources, ElementsAre("app", "browser"));
  EXPECT_EQ(edges[0].first_seen_ms, kLateMarchFirst);
  EXPECT_EQ(edges[0].last_seen_ms, kLateMarchFirst + 30'000);

  clock_.advance_ms(60'000);  // past UTC midnight
  ASSERT_TRUE(record_evidence_blocking(app_, "c", "d", 0, "app", clock_).ok());
  edges = query("c");
  EXPECT_EQ(edges[0].occurrences, 3);
  EXPECT_THAT(edges[0].days_seen, ElementsAre("2024-03-01", "2024-03-02"));
  EXPECT_THAT(edges[0].sources, ElementsAre("app", "browser"));
}

TEST_F(EvidenceGraphTest, empty_source_is_recorded_like_any_other) {
  ASSERT_TRUE(record_evidence_blocking(app_, "c", "d", 1, "", clock_).ok());
  ASSERT_TRUE(record_evidence_blocking(app_, "c", "d", 1, "", clock_).ok());
  EXPECT_THAT(query("c")[0].sources, ElementsAre(""));
}

TEST_F(EvidenceGraphTest, unreadable_day_list_is_replaced_on_record_and_reads_empty) {
  exec("INSERT INTO evidence_graph VALUES('c', 'd', 3, 9.0, 5, 6, '', '[\"app\"]')");
  EXPECT_TRUE(query("c")[0].days_seen.empty());
  ASSERT_TRUE(record_evidence_blocking(app_, "c", "d", 1, "app", clock_).ok());
  auto edge = query("c")[0];
  EXPECT_EQ(edge.occurrences, 4);
  EXPECT_THAT(edge.days_seen, ElementsAre("2024-03-01"));
  EXPECT_EQ(edge.first_seen_ms, 5);
}

TEST_F(EvidenceGraphTest, null_counters_read_as_defaults_instead_of_blocking_the_pair) {
  exec("INSERT INTO evidence_graph VALUES('c', 'd', NULL, NULL, 5, 6, NULL, NULL)");
  auto recorded = record_evidence_blocking(app_, "c", "d", 2.0, "app", clock_);
  ASSERT_TRUE(recorded.ok()) << recorded.error();
  auto edge = query("c")[0];
  EXPECT_EQ(edge.occurrences, 1);
  EXPECT_DOUBLE_EQ(edge.total_minutes, 2.0);
  EXPECT_THAT(edge.days_seen, ElementsAre("2024-03-01"));
  EXPECT_THAT(edge.sources, ElementsAre("app"));
}

TEST_F(EvidenceGraphTest, mistyped_counter_fails_the_record_with_its_step) {
  exec("INSERT INTO evidence_graph VALUES('c', 'd', 'many', 1.0, 5, 6, '[]', '[]')");
  auto recorded = record_evidence_blocking(app_, "c", "d", 2.0, "app", clock_);
  ASSERT_FALSE(recorded.ok());
  EXPECT_EQ(recorded.error(),
            "record_evidence select: column occurrences (index 0): expected integer, found text");
}

TEST_F(EvidenceGraphTest, query_lists_most_frequent_first_and_skips_unreadable_rows) {
  exec(
      "INSERT INTO evidence_graph VALUES('c', 'rare', 1, 1.0, 5, 6, '[]', '[]'), "
      "('c', 'often', 7, 1.0, 5, 6, '[]', '[]'), "
      "('c', 'broken', 9, 1.0, 'soon', 6, '[]', '[]'), "
      "('other', 'x', 99, 1.0, 5, 6, '[]', '[]')");
  auto edges = query("c");
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].destination_key, "often");
  EXPECT_EQ(edges[1].destination_key, "rare");
  EXPECT_TRUE(query("nobody").empty());
}

TEST_F(EvidenceGraphTest, edge_json_has_members_in_name_order) {
  EvidenceEdge edge{"c|",
                    {"2024-03-01"},
                    "domain:a.com",
                    1,
                    2,
                    3,
                    {"app"},
                    std::numeric_limits<double>::infinity()};
  EXPECT_EQ(evidence_edge_text(edge),
            R"({"contextKey":"c|","daysSeen":["2024-03-01"],"destinationKey":"domain:a.com",)"
            R"("firstSeenMs":1,"lastSeenMs":2,"occurrences":3,"sources":["app"],)"
            R"("totalMinutes":null})");
  edge.total_minutes = 1.5;
  EXPECT_EQ(nlohmann::json::parse(evidence_edge_text(edge))["totalMinutes"], 1.5);
}

TEST_F(EvidenceGraphTest, prune_defaults_drop_stale_edges_then_the_oldest_contexts) {
  const int64_t now = clock_.now_ms();
  insert_edge("stale", "d", now - 90 * kDay - 1);
  insert_edge("fresh_edge_of_stale_ctx", "d", now - 90 * kDay);
  exec("BEGIN");
  for (int i = 0; i < 502; ++i) {
    insert_edge("ctx" + std::to_string(i), "d1", now - 1000 + i);
    insert_edge("ctx" + std::to_string(i), "d2", now - 2000 + i);
  }
  exec("COMMIT");

  auto deleted = prune_evidence(app_, std::nullopt, std::nullopt, clock_);
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  // 1 stale edge, then 503 contexts over 500: the kept stale-day context (oldest) and ctx0, ctx1.
  EXPECT_EQ(*deleted, 1 + 1 + 2 * 2);
  EXPECT_EQ(count("context_key IN ('stale', 'fresh_edge_of_stale_ctx', 'ctx0', 'ctx1')"), 0);
  EXPECT_EQ(count("context_key = 'ctx2'"), 2);
  EXPECT_EQ(count(), 500 * 2);
}

TEST_F(EvidenceGraphTest, prune_limits_of_zero) {
  const int64_t now = clock_.now_ms();
  insert_edge("a", "d", now - 1);
  insert_edge("b", "d", now);
  auto deleted = prune_evidence(app_, 0, std::nullopt, clock_);
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_EQ(*deleted, 1);
  EXPECT_EQ(count("context_key = 'b'"), 1);

  deleted = prune_evidence(app_, std::nullopt, 0, clock_);
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_EQ(*deleted, 1);
  EXPECT_EQ(count(), 0);
}

struct ExtremeCase {
  std::optional<int64_t> stale_days;
  std::optional<int64_t> max_contexts;
  int64_t expected_deleted;
};

void PrintTo(const ExtremeCase& c, std::ostream* os) {
  *os << "staleDays " << (c.stale_days ? std::to_string(*c.stale_days) : "absent")
      << ", maxContexts " << (c.max_contexts ? std::to_string(*c.max_contexts) : "absent");
}

class PruneExtremesTest : public EvidenceGraphTest,
                          public ::testing::WithParamInterface<ExtremeCase> {};

TEST_P(PruneExtremesTest, caller_numbers_saturate_instead_of_overflowing) {
  insert_edge("old", "d", 0);
  insert_edge("new", "d", clock_.now_ms());
  auto deleted = prune_evidence(app_, GetParam().stale_days, GetParam().max_contexts, clock_);
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_EQ(*deleted, GetParam().expected_deleted);
}

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

INSTANTIATE_TEST_SUITE_P(
    Limits, PruneExtremesTest,
    ::testing::Values(ExtremeCase{kMax, std::nullopt, 0},  // cut-off far in the past
                      ExtremeCase{kMin, std::nullopt, 2},  // cut-off far in the future
                      ExtremeCase{kMax, kMin, 2},          // every context is over the limit
                      ExtremeCase{kMax, kMax, 0}));

TEST_F(EvidenceGraphTest, failed_prune_keeps_every_edge) {
  const int64_t now = clock_.now_ms();
  insert_edge("stale", "d", 0);
  insert_edge("a", "d", now - 2);
  insert_edge("b", "d", now - 1);
  exec(
      "CREATE TRIGGER pin_b BEFORE DELETE ON evidence_graph WHEN old.context_key = 'b' "
      "BEGIN SELECT RAISE(ABORT, 'edge pinned'); END");
  auto deleted = prune_evidence(app_, std::nullopt, 0, clock_);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error(), "prune_evidence delete_ctx: edge pinned");
  EXPECT_EQ(count(), 3);
  EXPECT_TRUE(record_evidence_blocking(app_, "x", "y", 1, "app", clock_).ok());
}

}  // namespace
}  // namespace vesperly
