// The write queue with the real services above it: classification, icon lookups and the event
// bus, over an in-memory store.
#include "app/write_queue_wiring.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "store/schema.h"
#include "store/write_queue.h"
#include "testing/stored_rows.h"
#include "views/icon_requests.h"
#include "events/runtime_events.h"

namespace vesperly {
namespace {

using std::chrono::milliseconds;

class WriteQueueWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(init_schema(*opened).ok());
    db = std::make_unique<Guarded<Connection>>(LockRank::kDbWriter, std::move(opened).value());
    auto [tx, rx] = make_channel<IconRequest>(kIconQueueCapacity);
    icon_queue = std::move(rx);
    icon_requests(app).set_request_sender(std::move(tx));
    events = subscribe_runtime_events(app, "test");
    install_write_queue_services(app);
  }

  void run(std::vector<WriteOp> ops) {
    auto [tx, rx] = make_channel<WriteOp>();
    for (auto& op : ops) tx.send(std::move(op));
    { auto closed = std::move(tx); }
    WriterOptions options;
    options.write_lock = [this](const AppHandle&) { return db->lock("db_write_lock"); };
    options.idle_wait = milliseconds(0);
    run_write_queue_writer(std::move(rx), app, options);
  }

  // Rows of a query, each as a JSON array of its columns.
  nlohmann::json rows(const std::string& sql) {
    auto conn = db->lock("test");
    nlohmann::json out = nlohmann::json::array();
    for (nlohmann::json& row : test::query_rows(**conn, sql)) out.push_back(std::move(row));
    return out;
  }

  // The writer runs on the runtime the services were installed on.
  AppHandle app;
  std::unique_ptr<Guarded<Connection>> db;
  Receiver<IconRequest> icon_queue;
  Receiver<RuntimeEventRecord> events;
};

std::string payload(nlohmann::json block) { return block.dump(); }

TEST_F(WriteQueueWiringTest, a_batch_stores_class_icon_and_evidence_and_announces_itself) {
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
      IngestExtBlock{{payload({{"localBlockId", "ext_1"},
                               {"domain", "unlisted.example"},
                               {"url", "https://unlisted.example/?next=linear"},
                               {"startedAtMs", 6000}})}},
  });

  EXPECT_EQ(rows("SELECT local_block_id, workflow_class, icon_url, ended_by, is_private "
                 "FROM activity_blocks_local ORDER BY started_at_ms"),
            nlohmann::json::parse(R"([
              ["b_code", "deep_work", "data:image/png;base64,VSC", "context_switch", 0],
              ["b_repo", "deep_work", null, "idle", 0],
              ["b_new_app", "workflow_management", null, "context_switch", 0],
              ["b_private", "privacy_protected", "given", "private_mode", 1],
              ["b_meeting", "workflow_management", null, "meeting_end", 0],
              ["ext_1", "workflow_management", null, null, 0]
            ])"));

  EXPECT_EQ(rows("SELECT context_key, destination_key, occurrences, total_minutes, sources "
                 "FROM evidence_graph ORDER BY first_seen_ms"),
            nlohmann::json::parse(R"([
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
