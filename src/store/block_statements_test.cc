#include "store/block_statements.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "store/schema.h"
#include "testing/metadata_json.h"
#include "testing/parsed_json.h"
#include "testing/stored_rows.h"

namespace vesperly {
namespace {

// A fresh in-memory store and an icon hook that records what the statements ask for.
class BlockStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened.ok());
    db = std::move(opened).value();
    ASSERT_TRUE(init_schema(db).ok());
  }

  Status flush(const BlockRow& block, bool clear = false,
               EndedBy reason = EndedBy::from_text("switch")) {
    return flush_block(db, app, hooks, block, clear, reason);
  }

  // The first row of a query as JSON values (NULL as null), or null when there is no row.
  nlohmann::json row(const std::string& sql) {
    const std::vector<nlohmann::json> rows = test::query_rows(db, sql);
    return rows.empty() ? nlohmann::json(nullptr) : rows.front();
  }

  int64_t count(const std::string& table) {
    return row("SELECT count(*) FROM " + table)[0].get<int64_t>();
  }

  Connection db;
  AppHandle app;
  std::vector<std::string> icon_requests;
  std::optional<std::string> cached_icon;
  // Records each application asked for and answers `cached_icon`.
  struct RecordingIcons final : BlockIconLookup {
    explicit RecordingIcons(BlockStatementsTest& test) : test(test) {}
    std::optional<std::string> app_icon_url(Connection&, const AppHandle&,
                                            std::string_view app_name) override {
      test.icon_requests.emplace_back(app_name);
      return test.cached_icon;
    }
    BlockStatementsTest& test;
  } hooks{*this};
};

BlockRow block_row(std::string id) {
  BlockRow block;
  block.local_block_id = std::move(id);
  return block;
}

OpenSegment segment_row(std::string signature) {
  OpenSegment segment;
  segment.signature = std::move(signature);
  return segment;
}

TEST_F(BlockStatementsTest, save_segment_fills_row_one_and_replaces_it) {
  OpenSegment segment{.signature = "app::Code",
                      .source_type = "app",
                      .app_name = "Code",
                      .capture_level = "deep_context",
                      .screen_index = 2,
                      .started_at_ms = 1000,
                      .last_seen_at_ms = 2000,
                      .last_checkpoint_at_ms = 1500,
                      .checkpoint_count = 3,
                      .metadata = test::metadata_of(nlohmann::json{{"b", 1}, {"a", "x"}})};
  ASSERT_TRUE(save_segment(db, segment).ok());
  EXPECT_EQ(
      row("SELECT id, signature, app_name, domain, is_frontmost, screen_index, "
          "started_at_ms, checkpoint_count, metadata_json FROM open_activity_segment"),
      test::parsed_json(R"([1,"app::Code","Code",null,0,2,1000,3,"{\"a\":\"x\",\"b\":1}"])"));

  segment.metadata.reset();
  segment.signature = "app::Other";
  segment.is_frontmost = true;
  ASSERT_TRUE(save_segment(db, segment).ok());
  EXPECT_EQ(count("open_activity_segment"), 1);
  EXPECT_EQ(row("SELECT signature, is_frontmost, metadata_json FROM open_activity_segment"),
            test::parsed_json(R"(["app::Other",1,null])"));
}

TEST_F(BlockStatementsTest, flush_block_maps_every_member_to_its_column) {
  cached_icon = "data:image/png;base64,AAA";
  const BlockRow block{.local_block_id = "block_1",
                       .started_at_ms = 1000,
                       .ended_at_ms = 61000,
                       .duration_minutes = 1,
                       .source_type = "app",
                       .app_name = "Code",
                       .domain = "a.test",
                       .title = "main.cc",
                       .capture_level = "deep_context",
                       .idle_seconds = 4,
                       .switch_count = 2,
                       .sample_count = 9,
                       .target_category = "deep_work",
                       .local_classification = "coding",
                       .created_at_ms = 61001,
                       .metadata_json = json_text(nlohmann::json{{"k", 1}}),
                       .meeting_overlay_json = "{\"active\":false}"};
  ASSERT_TRUE(flush(block, false, FlushReason::kContextSwitch).ok());
  EXPECT_EQ(row("SELECT local_block_id, started_at_ms, ended_at_ms, duration_minutes, "
                "source_type, app_name, domain, title, icon_url, capture_level, idle_seconds, "
                "switch_count, sample_count, target_category, local_classification, is_private, "
                "created_at_ms, metadata_json, ended_by, meeting_overlay_json, workflow_class, "
                "workflow_classifier_version FROM activity_blocks_local"),
            nlohmann::json({"block_1",
                            1000,
                            61000,
                            1,
                            "app",
                            "Code",
                            "a.test",
                            "main.cc",
                            "data:image/png;base64,AAA",
                            "deep_context",
                            4,
                            2,
                            9,
                            "deep_work",
                            "coding",
                            0,
                            61001,
                            "{\"k\":1}",
                            "context_switch",
                            "{\"active\":false}",
                            "deep_work",
                            1}));
  EXPECT_EQ(icon_requests, std::vector<std::string>{"Code"});
}

TEST_F(BlockStatementsTest, icon_is_asked_only_for_app_blocks_without_one) {
  ASSERT_TRUE(flush({.local_block_id = "a", .source_type = "app", .app_name = "Mail"}).ok());
  ASSERT_TRUE(
      flush({.local_block_id = "b", .source_type = "browser", .app_name = "Safari"}).ok());
  ASSERT_TRUE(flush({.local_block_id = "c",
                     .source_type = "app",
                     .app_name = "Notes",
                     .icon_url = "given"})
                  .ok());
  ASSERT_TRUE(flush({.local_block_id = "d", .app_name = "Finder"}).ok());
  EXPECT_EQ(icon_requests, std::vector<std::string>{"Mail"});
  EXPECT_EQ(row("SELECT group_concat(coalesce(icon_url, 'NULL'), ',') FROM "
                "(SELECT icon_url FROM activity_blocks_local ORDER BY local_block_id)")[0],
            "NULL,NULL,given,NULL");
  EXPECT_EQ(row("SELECT source_type FROM activity_blocks_local WHERE local_block_id = 'd'")[0], "");
}

TEST_F(BlockStatementsTest, a_flushed_block_is_classified_without_an_address_and_an_ext_block_with) {
  // The browser-only address rules place this page; a flushed block carries no address (its
  // page lives in the metadata), so as an application block it stays unplaced.
  ASSERT_TRUE(flush({.local_block_id = "flushed", .source_type = "app",
                     .domain = "unlisted.example"})
                  .ok());
  ASSERT_TRUE(ingest_ext_block(db, {.block = {.local_block_id = "ingested",
                                              .domain = "unlisted.example"},
                                    .page_address = "https://github.com/acme/x"})
                  .ok());
  EXPECT_EQ(row("SELECT group_concat(local_block_id || '=' || workflow_class, ',') FROM "
                "(SELECT * FROM activity_blocks_local ORDER BY local_block_id)")[0],
            "flushed=operational_support,ingested=deep_work");
}

TEST_F(BlockStatementsTest, evidence_edge_takes_the_block_minutes_start_and_source) {
  ASSERT_TRUE(flush({.local_block_id = "b1",
                     .started_at_ms = 5000,
                     .duration_minutes = 2,
                     .source_type = "browser",
                     .app_name = "Safari",
                     .domain = "docs.rs"})
                  .ok());
  EXPECT_EQ(row("SELECT duration_minutes FROM activity_blocks_local")[0], 2);
  EXPECT_EQ(
      row("SELECT context_key, destination_key, occurrences, total_minutes, first_seen_ms, "
          "last_seen_ms, sources FROM evidence_graph"),
      nlohmann::json({"Safari|docs.rs", "domain:docs.rs", 1, 2.0, 5000, 5000, "[\"browser\"]"}));
}

TEST_F(BlockStatementsTest, evidence_destination_comes_from_the_metadata_value) {
  ASSERT_TRUE(flush({.local_block_id = "b1",
                     .source_type = "browser",
                     .domain = "github.com",
                     .metadata_json = json_text(
                         nlohmann::json{{"browserUrl", "https://github.com/acme/app/pull/3"}})})
                  .ok());
  EXPECT_EQ(row("SELECT destination_key FROM evidence_graph")[0], "repo:acme/app");
}

TEST_F(BlockStatementsTest, a_destination_the_producer_derived_replaces_reading_the_text) {
  const std::string text = json_text(nlohmann::json{{"workspaceHint", "from_text"}});
  const EvidenceDestination given{"workspace:given"};
  ASSERT_TRUE(flush_block(db, app, hooks,
                          {.local_block_id = "b1", .app_name = "Code", .metadata_json = text},
                          false, EndedBy::from_text("switch"), nullptr, &given)
                  .ok());
  const EvidenceDestination none{std::nullopt};
  ASSERT_TRUE(flush_block(db, app, hooks,
                          {.local_block_id = "b2", .app_name = "Mail", .metadata_json = text},
                          false, EndedBy::from_text("switch"), nullptr, &none)
                  .ok());
  EXPECT_EQ(test::query_rows(db, "SELECT context_key, destination_key FROM evidence_graph"),
            std::vector<nlohmann::json>{nlohmann::json({"Code|", "workspace:given"})});
}

TEST_F(BlockStatementsTest, private_block_gets_no_evidence_and_the_private_class) {
  ASSERT_TRUE(flush({.local_block_id = "p", .domain = "a.test", .is_private = true}).ok());
  EXPECT_EQ(count("evidence_graph"), 0);
  EXPECT_EQ(row("SELECT is_private, workflow_class FROM activity_blocks_local"),
            nlohmann::json({1, "privacy_protected"}));
}

TEST_F(BlockStatementsTest, evidence_edge_accumulates_and_seen_times_only_widen) {
  auto edge = [&](const char* id, const char* source, int64_t started, int64_t minutes) {
    return flush({.local_block_id = id,
                  .started_at_ms = started,
                  .duration_minutes = minutes,
                  .source_type = source,
                  .app_name = "Safari",
                  .domain = "a.test"});
  };
  ASSERT_TRUE(edge("1", "app", 5000, 1).ok());
  ASSERT_TRUE(edge("2", "browser", 9000, 2).ok());
  // Flushed late: an older block must not move last_seen back.
  ASSERT_TRUE(edge("3", "app", 3000, 4).ok());
  EXPECT_EQ(count("evidence_graph"), 1);
  auto r =
      row("SELECT occurrences, total_minutes, first_seen_ms, last_seen_ms, "
          "json_array_length(days_seen), sources, json_extract(days_seen, '$[0]') = "
          "date('now') FROM evidence_graph");
  EXPECT_EQ(r, nlohmann::json({3, 7.0, 3000, 9000, 1, "[\"app\",\"browser\"]", 1}));
}

// An edge stored earlier (on another day, by another writer) is widened in place: a new day and
// a new source are appended, and the edge of another context sharing the destination is left
// as it was.
TEST_F(BlockStatementsTest, a_stored_edge_is_widened_alone_and_gains_the_new_day) {
  ASSERT_TRUE(db.exec("INSERT INTO evidence_graph(context_key, destination_key, occurrences, "
                      "total_minutes, first_seen_ms, last_seen_ms, days_seen, sources) VALUES "
                      "('Safari|a.test', 'domain:a.test', 4, 10.0, 2000, 8000, '[\"2020-01-01\"]', "
                      "'[\"browser\"]'), ('Other|a.test', 'domain:a.test', 1, 1.0, 2000, 2000, "
                      "'[\"2020-01-01\"]', '[\"app\"]')")
                  .ok());
  ASSERT_TRUE(flush({.local_block_id = "b",
                     .started_at_ms = 9000,
                     .duration_minutes = 3,
                     .source_type = "app",
                     .app_name = "Safari",
                     .domain = "a.test"})
                  .ok());
  EXPECT_EQ(count("evidence_graph"), 2);
  EXPECT_EQ(row("SELECT occurrences, total_minutes, first_seen_ms, last_seen_ms, days_seen = "
                "json_array('2020-01-01', date('now')), sources FROM evidence_graph WHERE "
                "context_key = 'Safari|a.test'"),
            nlohmann::json({5, 13.0, 2000, 9000, 1, "[\"browser\",\"app\"]"}));
  EXPECT_EQ(row("SELECT occurrences, total_minutes, last_seen_ms, days_seen, sources FROM "
                "evidence_graph WHERE context_key = 'Other|a.test'"),
            nlohmann::json({1, 1.0, 2000, "[\"2020-01-01\"]", "[\"app\"]"}));
}

TEST_F(BlockStatementsTest, an_edge_met_again_by_its_only_source_keeps_that_source_once) {
  for (const char* id : {"1", "2", "3"}) {
    ASSERT_TRUE(flush({.local_block_id = id,
                       .duration_minutes = 1,
                       .source_type = "app",
                       .app_name = "Safari",
                       .domain = "a.test"})
                    .ok());
  }
  EXPECT_EQ(row("SELECT occurrences, sources, json_array_length(days_seen) FROM evidence_graph"),
            nlohmann::json({3, "[\"app\"]", 1}));
}

TEST_F(BlockStatementsTest, clear_flag_deletes_the_open_segment) {
  ASSERT_TRUE(save_segment(db, segment_row("s")).ok());
  ASSERT_TRUE(flush(block_row("keep"), false).ok());
  EXPECT_EQ(count("open_activity_segment"), 1);
  ASSERT_TRUE(flush(block_row("clear"), true).ok());
  EXPECT_EQ(count("open_activity_segment"), 0);
}

TEST_F(BlockStatementsTest, duplicate_block_id_fails_the_insert_with_the_engine_message) {
  ASSERT_TRUE(flush(block_row("same")).ok());
  EXPECT_EQ(flush(block_row("same")).error(),
            "exec flush_block: UNIQUE constraint failed: activity_blocks_local.local_block_id");
}

TEST_F(BlockStatementsTest, failing_segment_delete_reports_its_step) {
  ASSERT_TRUE(db.exec("CREATE TRIGGER no_delete BEFORE DELETE ON open_activity_segment "
                      "BEGIN SELECT RAISE(ABORT, 'segment pinned'); END")
                  .ok());
  ASSERT_TRUE(save_segment(db, segment_row("s")).ok());
  EXPECT_EQ(flush(block_row("x"), true).error(), "exec clear_segment: segment pinned");
}

TEST_F(BlockStatementsTest, extension_block_keeps_its_private_flag_and_classifies_as_browser) {
  ExtensionBlockRow ext{.block = {.local_block_id = "ext_1",
                                  .duration_minutes = 3,
                                  .domain = "a.test",
                                  .sample_count = 40,
                                  .is_private = true},
                        .page_address = "https://a.test/x"};
  ASSERT_TRUE(ingest_ext_block(db, ext).ok());
  EXPECT_EQ(row("SELECT source_type, is_private, sample_count, duration_minutes, workflow_class, "
                "workflow_classifier_version FROM activity_blocks_local"),
            nlohmann::json({"", 1, 1, 3, "privacy_protected", 1}));
  EXPECT_TRUE(icon_requests.empty());
  EXPECT_EQ(count("evidence_graph"), 0);

  ext.block.title = "changed";
  EXPECT_TRUE(ingest_ext_block(db, ext).ok());
  EXPECT_EQ(row("SELECT count(*), max(coalesce(title, '')) FROM activity_blocks_local"),
            nlohmann::json({1, ""}));
}

TEST_F(BlockStatementsTest, gaps_ignore_a_stored_id_and_settings_overwrite) {
  ASSERT_TRUE(insert_gap(db, {"gap_1", 1, 2, GapType::kIdleLong, 3}).ok());
  ASSERT_TRUE(insert_gap(db, {"gap_1", 9, 9, GapType::kDeviceSleep, 9}).ok());
  EXPECT_EQ(
      row("SELECT gap_id, started_at_ms, ended_at_ms, gap_type, created_at_ms FROM device_gaps"),
      nlohmann::json({"gap_1", 1, 2, "idle_long", 3}));

  ASSERT_TRUE(set_setting(db, "lastCaptureTickAtMs", "1").ok());
  ASSERT_TRUE(set_setting(db, "lastCaptureTickAtMs", "2").ok());
  EXPECT_EQ(row("SELECT value FROM local_settings WHERE key = 'lastCaptureTickAtMs'")[0], "2");
}

}  // namespace
}  // namespace vesperly
