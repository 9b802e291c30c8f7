#include "store/block_statements.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/schema.h"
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
    hooks.app_icon_url = [this](Connection&, const AppHandle&, std::string_view app_name) {
      icon_requests.emplace_back(app_name);
      return cached_icon;
    };
  }

  Status flush(const nlohmann::json& block, bool clear = false, const char* reason = "switch") {
    return flush_block(db, app, hooks, block.dump(), clear, reason);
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
  WriteQueueHooks hooks;
  std::vector<std::string> icon_requests;
  std::optional<std::string> cached_icon;
};

TEST_F(BlockStatementsTest, save_segment_fills_row_one_and_replaces_it) {
  nlohmann::json segment = {{"signature", "app::Code"},
                            {"sourceType", "app"},
                            {"appName", "Code"},
                            {"captureLevel", "deep_context"},
                            {"isPrivate", false},
                            {"screenIndex", 2},
                            {"startedAtMs", 1000},
                            {"lastSeenAtMs", 2000},
                            {"lastCheckpointAtMs", 1500},
                            {"checkpointCount", 3},
                            {"metadata", {{"b", 1}, {"a", "x"}}}};
  ASSERT_TRUE(save_segment(db, segment.dump()).ok());
  EXPECT_EQ(
      row("SELECT id, signature, app_name, domain, is_frontmost, screen_index, "
          "started_at_ms, checkpoint_count, metadata_json FROM open_activity_segment"),
      nlohmann::json::parse(R"([1,"app::Code","Code",null,0,2,1000,3,"{\"a\":\"x\",\"b\":1}"])"));

  segment["metadata"] = nullptr;
  segment["signature"] = "app::Other";
  segment["isFrontmost"] = true;
  ASSERT_TRUE(save_segment(db, segment.dump()).ok());
  EXPECT_EQ(count("open_activity_segment"), 1);
  EXPECT_EQ(row("SELECT signature, is_frontmost, metadata_json FROM open_activity_segment"),
            nlohmann::json::parse(R"(["app::Other",1,null])"));
}

TEST_F(BlockStatementsTest, save_segment_reports_a_payload_that_does_not_parse) {
  auto status = save_segment(db, "{not json");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().rfind("parse segment json: ", 0), 0u) << status.error();
}

TEST_F(BlockStatementsTest, flush_block_maps_every_member_to_its_column) {
  cached_icon = "data:image/png;base64,AAA";
  nlohmann::json block = {{"localBlockId", "block_1"},
                          {"startedAtMs", 1000},
                          {"endedAtMs", 61000},
                          {"durationMinutes", 1},
                          {"sourceType", "app"},
                          {"appName", "Code"},
                          {"domain", "a.test"},
                          {"title", "main.cc"},
                          {"captureLevel", "deep_context"},
                          {"idleSeconds", 4},
                          {"switchCount", 2},
                          {"sampleCount", 9},
                          {"targetCategory", "deep_work"},
                          {"localClassification", "coding"},
                          {"createdAtMs", 61001},
                          {"metadataJson", "{\"k\":1}"},
                          {"meetingOverlayJson", "{\"active\":false}"}};
  ASSERT_TRUE(flush(block, false, "context_switch").ok());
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
  ASSERT_TRUE(flush({{"localBlockId", "a"}, {"sourceType", "app"}, {"appName", "Mail"}}).ok());
  ASSERT_TRUE(
      flush({{"localBlockId", "b"}, {"sourceType", "browser"}, {"appName", "Safari"}}).ok());
  ASSERT_TRUE(flush({{"localBlockId", "c"},
                     {"sourceType", "app"},
                     {"appName", "Notes"},
                     {"iconUrl", "given"}})
                  .ok());
  ASSERT_TRUE(flush({{"localBlockId", "d"}, {"appName", "Finder"}}).ok());
  EXPECT_EQ(icon_requests, std::vector<std::string>{"Mail"});
  EXPECT_EQ(row("SELECT group_concat(coalesce(icon_url, 'NULL'), ',') FROM "
                "(SELECT icon_url FROM activity_blocks_local ORDER BY local_block_id)")[0],
            "NULL,NULL,given,NULL");
  EXPECT_EQ(row("SELECT source_type FROM activity_blocks_local WHERE local_block_id = 'd'")[0], "");
}

TEST_F(BlockStatementsTest,
       a_block_without_source_type_classifies_as_app_and_an_ext_block_as_browser) {
  // The browser-only address rules place this page; as an application block it stays unplaced.
  nlohmann::json page = {{"domain", "unlisted.example"}, {"url", "https://github.com/acme/x"}};
  page["localBlockId"] = "flushed";
  ASSERT_TRUE(flush(page).ok());
  page["localBlockId"] = "ingested";
  ASSERT_TRUE(ingest_ext_block(db, page.dump()).ok());
  EXPECT_EQ(row("SELECT group_concat(local_block_id || '=' || workflow_class, ',') FROM "
                "(SELECT * FROM activity_blocks_local ORDER BY local_block_id)")[0],
            "flushed=operational_support,ingested=deep_work");
}

TEST_F(BlockStatementsTest, fractional_minutes_store_truncated_while_evidence_keeps_the_fraction) {
  ASSERT_TRUE(flush({{"localBlockId", "b1"},
                     {"sourceType", "browser"},
                     {"appName", "Safari"},
                     {"domain", "docs.rs"},
                     {"durationMinutes", 2.5},
                     {"startedAtMs", 5000}})
                  .ok());
  EXPECT_EQ(row("SELECT duration_minutes FROM activity_blocks_local")[0], 2);
  EXPECT_EQ(
      row("SELECT context_key, destination_key, occurrences, total_minutes, first_seen_ms, "
          "last_seen_ms, sources FROM evidence_graph"),
      nlohmann::json({"Safari|docs.rs", "domain:docs.rs", 1, 2.5, 5000, 5000, "[\"browser\"]"}));
}

TEST_F(BlockStatementsTest, private_block_gets_no_evidence_and_the_private_class) {
  ASSERT_TRUE(flush({{"localBlockId", "p"}, {"domain", "a.test"}, {"isPrivate", true}}).ok());
  EXPECT_EQ(count("evidence_graph"), 0);
  EXPECT_EQ(row("SELECT is_private, workflow_class FROM activity_blocks_local"),
            nlohmann::json({1, "privacy_protected"}));
}

TEST_F(BlockStatementsTest, evidence_edge_accumulates_and_seen_times_only_widen) {
  auto edge = [&](const char* id, const char* source, int64_t started, double minutes) {
    return flush({{"localBlockId", id},
                  {"sourceType", source},
                  {"appName", "Safari"},
                  {"domain", "a.test"},
                  {"startedAtMs", started},
                  {"durationMinutes", minutes}});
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

TEST_F(BlockStatementsTest, clear_flag_deletes_the_open_segment) {
  ASSERT_TRUE(save_segment(db, R"({"signature":"s","startedAtMs":1})").ok());
  ASSERT_TRUE(flush({{"localBlockId", "keep"}}, false).ok());
  EXPECT_EQ(count("open_activity_segment"), 1);
  ASSERT_TRUE(flush({{"localBlockId", "clear"}}, true).ok());
  EXPECT_EQ(count("open_activity_segment"), 0);
}

TEST_F(BlockStatementsTest, duplicate_block_id_fails_the_insert_with_the_engine_message) {
  ASSERT_TRUE(flush({{"localBlockId", "same"}}).ok());
  EXPECT_EQ(flush({{"localBlockId", "same"}}).error(),
            "exec flush_block: UNIQUE constraint failed: activity_blocks_local.local_block_id");
}

TEST_F(BlockStatementsTest, failing_segment_delete_reports_its_step) {
  ASSERT_TRUE(db.exec("CREATE TRIGGER no_delete BEFORE DELETE ON open_activity_segment "
                      "BEGIN SELECT RAISE(ABORT, 'segment pinned'); END")
                  .ok());
  ASSERT_TRUE(save_segment(db, R"({"signature":"s"})").ok());
  EXPECT_EQ(flush({{"localBlockId", "x"}}, true).error(), "exec clear_segment: segment pinned");
}

TEST_F(BlockStatementsTest, extension_block_keeps_its_private_flag_and_classifies_as_browser) {
  nlohmann::json ext = {{"localBlockId", "ext_1"},   {"domain", "a.test"},
                        {"url", "https://a.test/x"}, {"isPrivate", true},
                        {"sampleCount", 40},         {"durationMinutes", 3.0}};
  ASSERT_TRUE(ingest_ext_block(db, ext.dump()).ok());
  EXPECT_EQ(row("SELECT source_type, is_private, sample_count, duration_minutes, workflow_class, "
                "workflow_classifier_version FROM activity_blocks_local"),
            nlohmann::json({"", 1, 1, 3, "privacy_protected", 1}));
  EXPECT_TRUE(icon_requests.empty());
  EXPECT_EQ(count("evidence_graph"), 0);

  ext["title"] = "changed";
  EXPECT_TRUE(ingest_ext_block(db, ext.dump()).ok());
  EXPECT_EQ(row("SELECT count(*), max(coalesce(title, '')) FROM activity_blocks_local"),
            nlohmann::json({1, ""}));
}

TEST_F(BlockStatementsTest, gaps_ignore_a_stored_id_and_settings_overwrite) {
  ASSERT_TRUE(
      insert_gap(
          db,
          R"({"gapId":"gap_1","startedAtMs":1,"endedAtMs":2,"gapType":"idle_long","createdAtMs":3})")
          .ok());
  ASSERT_TRUE(
      insert_gap(db,
                 R"({"gapId":"gap_1","startedAtMs":9,"endedAtMs":9,"gapType":"x","createdAtMs":9})")
          .ok());
  EXPECT_EQ(
      row("SELECT gap_id, started_at_ms, ended_at_ms, gap_type, created_at_ms FROM device_gaps"),
      nlohmann::json({"gap_1", 1, 2, "idle_long", 3}));
  EXPECT_EQ(insert_gap(db, "[").error().rfind("parse gap json: ", 0), 0u);

  ASSERT_TRUE(set_setting(db, "lastCaptureTickAtMs", "1").ok());
  ASSERT_TRUE(set_setting(db, "lastCaptureTickAtMs", "2").ok());
  EXPECT_EQ(row("SELECT value FROM local_settings WHERE key = 'lastCaptureTickAtMs'")[0], "2");
}

}  // namespace
}  // namespace vesperly
