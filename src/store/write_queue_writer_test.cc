// The writer's cycle, what a batch stores and announces: a chosen save's place in its batch, the
// order of its events and answers, the extension blocks it carries over its cap, and the
// runtime's services (classification, icons, the bus) it uses.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "events/runtime_events.h"
#include "store/icon_requests.h"
#include "store/schema.h"
#include "store/write_queue.h"
#include "testing/parsed_json.h"
#include "testing/stored_rows.h"
#include "testing/writer_cycle_test_support.h"

namespace vesperly {
namespace {

using std::chrono::milliseconds;
using test::ext_blocks;
using test::gap;
using test::kSwitch;
using test::open_writer_store;
using test::segment;
using test::writer_block;
using test::WriterCycleTest;

TEST_F(WriterCycleTest, chosen_save_lands_at_its_own_place_in_the_batch) {
  // The flush clears the segment saved before it; the later save (highest) is applied after.
  run({SaveSegment{segment("old"), 1}, FlushBlock{writer_block("b1"), kSwitch, true},
       SaveSegment{segment("new"), 2}});
  EXPECT_EQ(text("SELECT signature FROM open_activity_segment"), "new");
  run({SaveSegment{segment("later"), 5}, FlushBlock{writer_block("b2"), kSwitch, true}});
  EXPECT_EQ(scalar("SELECT count(*) FROM open_activity_segment"), 0);
}

TEST_F(WriterCycleTest, committed_batch_publishes_count_then_blocks_in_order_and_answers) {
  auto [reply_tx, reply_rx] = make_channel<std::monostate>();
  run({FlushBlock{writer_block("b1", 3), kSwitch, false}, InsertGap{gap("g")},
       FlushBlock{BlockRow{.source_type = "app"}, EndedBy::from_text("idle"), false},
       SetSetting{SettingKey::kPlan, "pro"}, Flush{std::move(reply_tx)}});
  ASSERT_EQ(published.size(), 3u);
  EXPECT_EQ(published[0].kind, "write_committed");
  EXPECT_EQ(published[0].text, "4");
  EXPECT_EQ(published[1].text, "b1/3.0");
  // A block without an id still announces itself, with an empty one.
  EXPECT_EQ(published[2].text, "/0.0");
  std::monostate answer;
  EXPECT_EQ(reply_rx.recv_for(milliseconds(0), answer), RecvOutcome::kItem);
  auto stats = this->stats();
  EXPECT_EQ(stats.total_flushed, 4u);
  EXPECT_EQ(stats.errors, 0u);
  EXPECT_EQ(stats.queue_depth, 5u);
}

TEST_F(WriterCycleTest, flush_only_batch_commits_an_empty_transaction_and_publishes_nothing) {
  auto [reply_tx, reply_rx] = make_channel<std::monostate>();
  run({Flush{std::move(reply_tx)}});
  EXPECT_EQ(lock_calls, 1);
  EXPECT_TRUE(published.empty());
  std::monostate answer;
  EXPECT_EQ(reply_rx.recv_for(milliseconds(0), answer), RecvOutcome::kItem);
}

TEST_F(WriterCycleTest, extension_blocks_past_the_cap_are_carried_into_the_next_cycle) {
  auto [reply_tx, reply_rx] = make_channel<std::monostate>();
  run({IngestExtBlock{ext_blocks(0, 250)}, SetSetting{SettingKey::kPlan, "pro"},
       IngestExtBlock{ext_blocks(250, 10)}, Flush{std::move(reply_tx)}});
  EXPECT_EQ(scalar("SELECT count(*) FROM activity_blocks_local"), 260);
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0].text, "201");  // 200 blocks and the setting
  EXPECT_EQ(published[1].text, "60");
  std::monostate answer;
  EXPECT_EQ(reply_rx.recv_for(milliseconds(0), answer), RecvOutcome::kItem);
  EXPECT_EQ(stats().total_flushed, 261u);
}

// An extension block's typed metadata is stored as its one encoding; a block that carries its
// text instead (no object) keeps it, past the cap and its carry into the next cycle too.
TEST_F(WriterCycleTest, extension_blocks_store_their_metadata_encoded_or_their_own_text) {
  std::vector<ExtensionBlockRow> blocks = ext_blocks(0, kExtBlocksPerCycle);
  BlockMetadata typed;
  typed.page.extension_block_id = "ext_typed";
  typed.interaction.confidence = 0.5;
  blocks.push_back({.block = {.local_block_id = "ext_typed"}, .metadata = typed});
  blocks.push_back({.block = {.local_block_id = "ext_text", .metadata_json = "[1]"}});
  run({IngestExtBlock{std::move(blocks)}});
  EXPECT_EQ(text("SELECT metadata_json FROM activity_blocks_local "
                 "WHERE local_block_id = 'ext_typed'"),
            R"({"extensionBlockId":"ext_typed","interactionConfidence":0.5})");
  EXPECT_EQ(text("SELECT metadata_json FROM activity_blocks_local "
                 "WHERE local_block_id = 'ext_text'"),
            "[1]");
}

TEST_F(WriterCycleTest, a_flush_marker_behind_carried_blocks_waits_for_their_cycle) {
  auto [reply_tx, reply_rx] = make_channel<std::monostate>();
  int committed_when_answered = -1;
  // Each cycle's commit comes before its events and answers, so an answer seen at a commit was
  // given by an earlier cycle.
  commit_fault = [&](Connection& conn, int call) -> Status {
    std::monostate answer;
    if (committed_when_answered < 0 &&
        reply_rx.recv_for(milliseconds(0), answer) == RecvOutcome::kItem) {
      committed_when_answered = call;
    }
    return conn.exec("COMMIT");
  };
  run({IngestExtBlock{ext_blocks(0, 201)}, Flush{std::move(reply_tx)}});
  // Answers come after each cycle's events; the first cycle must not have answered it.
  std::monostate answer;
  EXPECT_EQ(committed_when_answered, -1);
  EXPECT_EQ(reply_rx.recv_for(milliseconds(0), answer), RecvOutcome::kItem);
  EXPECT_EQ(published.size(), 2u);
}

// The writer with the runtime's own services: classification, icon lookups and the event bus,
// over an in-memory store.
class WriterServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = open_writer_store();
    ASSERT_NE(db, nullptr);
    auto [tx, rx] = make_channel<IconRequest>(kIconQueueCapacity);
    icon_queue = std::move(rx);
    icon_requests(app).set_request_sender(std::move(tx));
    events = subscribe_runtime_events(app, "test");
  }

  void run(std::vector<WriteOp> ops) {
    auto [tx, rx] = make_channel<WriteOp>();
    for (auto& op : ops) tx.send(std::move(op));
    { auto closed = std::move(tx); }
    WriterOptions options;
    options.write_lock = [this](const AppHandle&) { return db->lock("db_write_lock"); };
    run_write_queue_writer(std::move(rx), app, options);
  }

  // Rows of a query, each as a JSON array of its columns.
  nlohmann::json rows(const std::string& sql) {
    auto conn = db->lock("test");
    nlohmann::json out = nlohmann::json::array();
    for (nlohmann::json& row : test::query_rows(**conn, sql)) out.push_back(std::move(row));
    return out;
  }

  // The writer runs on this runtime, whose icon requests and bus the test reads.
  AppHandle app;
  std::unique_ptr<Guarded<Connection>> db;
  Receiver<IconRequest> icon_queue;
  Receiver<RuntimeEventRecord> events;
};

TEST_F(WriterServicesTest, a_batch_stores_class_icon_and_evidence_and_announces_itself) {
  {
    auto conn = db->lock("test");
    ASSERT_TRUE((*conn)
                    ->exec("INSERT INTO icon_cache VALUES('app:visualstudiocode', "
                           "'data:image/png;base64,VSC', 1)")
                    .ok());
  }
  run({
      FlushBlock{BlockRow{.local_block_id = "b_code",
                          .started_at_ms = 1000,
                          .duration_minutes = 12,
                          .source_type = "app",
                          .app_name = "Visual Studio Code",
                          .metadata_json = json_text(nlohmann::json{{"cwd", "/Users/me/src/engine"}})},
                 FlushReason::kContextSwitch, false},
      FlushBlock{
          BlockRow{.local_block_id = "b_repo",
                   .started_at_ms = 2000,
                   .duration_minutes = 3,
                   .source_type = "browser",
                   .app_name = "Safari",
                   .domain = "github.com",
                   .metadata_json = json_text(
                       nlohmann::json{{"browserUrl", "https://github.com/acme/engine/pulls"}})},
          EndedBy::from_text("idle"), false},
      FlushBlock{BlockRow{.local_block_id = "b_new_app",
                          .started_at_ms = 3000,
                          .source_type = "app",
                          .app_name = "Mimestream"},
                 FlushReason::kContextSwitch, false},
      FlushBlock{BlockRow{.local_block_id = "b_private",
                          .started_at_ms = 4000,
                          .source_type = "app",
                          .app_name = "Notes",
                          .icon_url = "given",
                          .is_private = true},
                 FlushReason::kPrivateMode, true},
      FlushBlock{BlockRow{.local_block_id = "b_meeting",
                          .started_at_ms = 5000,
                          .source_type = "meeting",
                          .app_name = "Spotify"},
                 EndedBy::from_text("meeting_end"), false},
      IngestExtBlock{{{.block = {.local_block_id = "ext_1",
                                 .started_at_ms = 6000,
                                 .domain = "unlisted.example"},
                       .page_address = "https://unlisted.example/?next=linear"}}},
  });

  EXPECT_EQ(rows("SELECT local_block_id, workflow_class, icon_url, ended_by, is_private "
                 "FROM activity_blocks_local ORDER BY started_at_ms"),
            test::parsed_json(R"([
              ["b_code", "deep_work", "data:image/png;base64,VSC", "context_switch", 0],
              ["b_repo", "deep_work", null, "idle", 0],
              ["b_new_app", "workflow_management", null, "context_switch", 0],
              ["b_private", "privacy_protected", "given", "private_mode", 1],
              ["b_meeting", "workflow_management", null, "meeting_end", 0],
              ["ext_1", "workflow_management", null, null, 0]
            ])"));

  EXPECT_EQ(rows("SELECT context_key, destination_key, occurrences, total_minutes, sources "
                 "FROM evidence_graph ORDER BY first_seen_ms"),
            test::parsed_json(R"([
              ["Visual Studio Code|", "workspace:engine", 1, 12.0, "[\"app\"]"],
              ["Safari|github.com", "repo:acme/engine", 1, 3.0, "[\"browser\"]"]
            ])"));

  // The application without a cached icon was requested, under its own name.
  auto request = icon_queue.try_recv();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->app_name, "Mimestream");
  EXPECT_FALSE(icon_queue.try_recv().has_value());

  std::vector<std::string> seen;
  while (auto record = events.try_recv()) {
    std::string line = record->source + ":" + std::string(runtime_event_type(record->event));
    if (auto* c = std::get_if<WriteCommitted>(&record->event))
      line += ":" + std::to_string(c->count);
    if (auto* b = std::get_if<BlockFlushed>(&record->event)) line += ":" + b->block_id;
    seen.push_back(line);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "writer:write_committed:6", "capture:block_flushed:b_code",
                      "capture:block_flushed:b_repo", "capture:block_flushed:b_new_app",
                      "capture:block_flushed:b_private", "capture:block_flushed:b_meeting"}));
}

}  // namespace
}  // namespace vesperly
