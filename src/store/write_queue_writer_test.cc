// The writer's cycle driven synchronously: operations are queued first, the sending end is
// dropped, and run_write_queue_writer works through the batches until the channel closes.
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
#include "store/write_queue_stats.h"
#include "testing/metadata_json.h"
#include "testing/stored_rows.h"

namespace vesperly {
namespace {

using std::chrono::milliseconds;

struct Published {
  std::string kind;
  std::string text;  // "count/duration" or the block id
};

// The store both fixtures write to: in memory, with the program's schema; null if it cannot
// be made.
std::unique_ptr<Guarded<Connection>> open_writer_store() {
  auto opened = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!opened.ok() || !init_schema(*opened).ok()) return nullptr;
  return std::make_unique<Guarded<Connection>>(LockRank::kDbWriter, std::move(opened).value());
}

class WriterCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = open_writer_store();
    ASSERT_NE(db, nullptr);

    events = subscribe_runtime_events(app, "test");
    baseline = write_queue_stats_snapshot(app);
  }

  // The statistics this test added.
  WriteQueueStats stats() const {
    WriteQueueStats now = write_queue_stats_snapshot(app);
    now.total_flushed -= baseline.total_flushed;
    now.errors -= baseline.errors;
    return now;
  }

  WriterOptions options() {
    WriterOptions o;
    o.write_lock = [this](const AppHandle&) -> Result<DbGuard> {
      ++lock_calls;
      if (lock_fault) return lock_fault(lock_calls);
      return db->lock("db_write_lock");
    };
    o.pause = [this](milliseconds d) { pauses.push_back(d); };
    o.log = [this](const std::string& line) { logs.push_back(line); };
    o.stop_grace = stop_grace;
    if (commit_fault) {
      o.commit = [this](Connection& conn) { return commit_fault(conn, ++commit_calls); };
    }
    return o;
  }

  // Queues `ops` (one batch, since they all wait before the writer starts) and runs the writer
  // until it has drained them.
  void run(std::vector<WriteOp> ops) {
    auto [tx, rx] = make_channel<WriteOp>();
    for (auto& op : ops) tx.send(std::move(op));
    { auto closed = std::move(tx); }
    run_writer(std::move(rx), options());
  }

  // Runs the writer until its channel closes, then takes what it published on the bus.
  void run_writer(Receiver<WriteOp> rx, WriterOptions o) {
    run_write_queue_writer(std::move(rx), app, std::move(o));
    while (std::optional<RuntimeEventRecord> record = events.try_recv()) {
      if (auto* c = std::get_if<WriteCommitted>(&record->event)) {
        published.push_back({"write_committed", std::to_string(c->count)});
      } else if (auto* b = std::get_if<BlockFlushed>(&record->event)) {
        published.push_back(
            {"block_flushed", b->block_id + "/" + nlohmann::json(b->duration_minutes).dump()});
      }
    }
  }

  int64_t scalar(const std::string& sql) {
    auto conn = db->lock("test");
    auto stmt = (*conn)->prepare(sql);
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    if (!stmt.ok() || !*stmt->step()) return -1;
    return stmt->column_int64(0);
  }

  std::string text(const std::string& sql) {
    auto conn = db->lock("test");
    auto stmt = (*conn)->prepare(sql);
    if (!stmt.ok() || !*stmt->step()) return "<none>";
    return stmt->column_text(0);
  }

  void exec(const std::string& sql) {
    auto conn = db->lock("test");
    ASSERT_TRUE((*conn)->exec(sql).ok()) << sql;
  }

  // Makes the insert of the gap `id` fail.
  void refuse_gap(const std::string& id) {
    exec("CREATE TRIGGER refuse_" + id + " BEFORE INSERT ON device_gaps WHEN NEW.gap_id = '" + id +
         "' BEGIN SELECT RAISE(ABORT, 'gap refused'); END");
  }

  std::vector<std::string> logs_starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& l : logs) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }

  // The writer runs on this test's own runtime, so its hooks and statistics start empty.
  AppHandle app;
  std::unique_ptr<Guarded<Connection>> db;
  std::function<Result<DbGuard>(int call)> lock_fault;
  int lock_calls = 0;
  std::function<Status(Connection& db, int call)> commit_fault;
  int commit_calls = 0;
  std::vector<milliseconds> pauses;
  // The harness closes the queue before the writer starts; unless a test is about the stop, the
  // writer retries as it does while the program runs.
  milliseconds stop_grace = std::chrono::hours(1);
  std::vector<std::string> logs;
  Receiver<RuntimeEventRecord> events;
  std::vector<Published> published;
  WriteQueueStats baseline;
};

OpenSegment segment(const std::string& signature) {
  return OpenSegment{.signature = signature, .started_at_ms = 1};
}

BlockRow writer_block(const std::string& id, int64_t minutes = 1) {
  return BlockRow{.local_block_id = id,
                  .duration_minutes = minutes,
                  .source_type = "browser",
                  .domain = "a.test"};
}

DeviceGap gap(const std::string& id) { return DeviceGap{.gap_id = id}; }

std::vector<ExtensionBlockRow> ext_blocks(int from, int count) {
  std::vector<ExtensionBlockRow> out;
  for (int i = from; i < from + count; ++i) {
    out.push_back({.block = {.local_block_id = "ext_" + std::to_string(i),
                             .duration_minutes = 1,
                             .source_type = "browser",
                             .domain = "a.test"}});
  }
  return out;
}

constexpr FlushReason kSwitch = FlushReason::kContextSwitch;

struct SegmentChoiceCase {
  std::vector<uint64_t> sequences;
  std::string expected_signature;
};

// One typed row through the real writer, and the stored columns it must come back as.
struct RoundTripCase {
  const char* name;
  std::function<WriteOp()> op;
  const char* query;
  const char* stored;  // the row as a JSON array, NULL as null
};

class RowRoundTripTest : public WriterCycleTest,
                         public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RowRoundTripTest, stored_row_holds_every_member_that_went_in) {
  run({GetParam().op()});
  for (const auto& line : logs) EXPECT_EQ(line.find(" error: "), std::string::npos) << line;
  auto conn = db->lock("test");
  auto stmt = (*conn)->prepare(GetParam().query);
  ASSERT_TRUE(stmt.ok()) << stmt.error();
  ASSERT_TRUE(*stmt->step());
  nlohmann::json row = nlohmann::json::array();
  for (int i = 0; i < stmt->column_count(); ++i) {
    switch (stmt->column_type(i)) {
      case SQLITE_INTEGER: row.push_back(stmt->column_int64(i)); break;
      case SQLITE_NULL: row.push_back(nullptr); break;
      default: row.push_back(stmt->column_text(i));
    }
  }
  EXPECT_EQ(row, nlohmann::json::parse(GetParam().stored));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowRoundTripTest,
    ::testing::Values(
        RoundTripCase{
            "block",
            [] {
              return FlushBlock{
                  BlockRow{.local_block_id = "block_7",
                           .started_at_ms = 1'700'000'000'000,
                           .ended_at_ms = 1'700'000'180'000,
                           .duration_minutes = 3,
                           .source_type = "browser",
                           .app_name = "Safari",
                           .domain = "docs.rs",
                           .title = "serde - Rust",
                           .icon_url = "data:image/png;base64,QQ",
                           .capture_level = "deep_context",
                           .idle_seconds = 12,
                           .switch_count = 4,
                           .sample_count = 1,
                           .target_category = "deep_work",
                           .local_classification = "deep_work",
                           .is_private = false,
                           .created_at_ms = 1'700'000'180'005,
                           .metadata_json = json_text(nlohmann::json{{"z", 1}, {"flushReason", "idle_away"}}),
                           .meeting_overlay_json = R"({"meetingActive":false})"},
                  FlushReason::kIdleAway, false};
            },
            "SELECT local_block_id, started_at_ms, ended_at_ms, duration_minutes, source_type, "
            "app_name, domain, title, icon_url, capture_level, idle_seconds, switch_count, "
            "sample_count, target_category, local_classification, is_private, created_at_ms, "
            "metadata_json, ended_by, meeting_overlay_json FROM activity_blocks_local",
            R"(["block_7", 1700000000000, 1700000180000, 3, "browser", "Safari", "docs.rs",
                "serde - Rust", "data:image/png;base64,QQ", "deep_context", 12, 4, 1,
                "deep_work", "deep_work", 0, 1700000180005,
                "{\"flushReason\":\"idle_away\",\"z\":1}", "idle_away",
                "{\"meetingActive\":false}"])"},
        RoundTripCase{
            "block_without_optional_members",
            [] {
              return FlushBlock{BlockRow{.local_block_id = "bare", .source_type = "app"},
                                EndedBy::from_text("user asked"), false};
            },
            "SELECT app_name, domain, title, metadata_json, meeting_overlay_json, ended_by "
            "FROM activity_blocks_local",
            R"([null, null, null, null, null, "user asked"])"},
        RoundTripCase{
            "segment",
            [] {
              return SaveSegment{OpenSegment{.signature = "app::Code::main.cc",
                                             .source_type = "app",
                                             .app_name = "Code",
                                             .title = "main.cc",
                                             .capture_level = "deep_context",
                                             .is_private = true,
                                             .screen_index = -1,
                                             .screen_name = "Built-in",
                                             .is_frontmost = true,
                                             .target_category = "deep_work",
                                             .started_at_ms = 10,
                                             .last_seen_at_ms = 20,
                                             .last_checkpoint_at_ms = 15,
                                             .idle_seconds = 2,
                                             .switch_count = 3,
                                             .checkpoint_count = 4,
                                             .metadata = test::metadata_of(
                                                 nlohmann::json{{"b", {1, 2}}, {"a", nullptr}})},
                                 1};
            },
            "SELECT id, signature, source_type, app_name, domain, title, icon_url, capture_level, "
            "is_private, screen_index, screen_name, is_frontmost, target_category, started_at_ms, "
            "last_seen_at_ms, last_checkpoint_at_ms, idle_seconds, switch_count, "
            "checkpoint_count, metadata_json FROM open_activity_segment",
            R"([1, "app::Code::main.cc", "app", "Code", null, "main.cc", null, "deep_context",
                1, -1, "Built-in", 1, "deep_work", 10, 20, 15, 2, 3, 4,
                "{\"a\":null,\"b\":[1,2]}"])"},
        RoundTripCase{
            "gap",
            [] {
              return InsertGap{DeviceGap{.gap_id = "gap_5_1",
                                         .started_at_ms = 5,
                                         .ended_at_ms = 3,
                                         .gap_type = GapType::kScreenLocked,
                                         .created_at_ms = 9}};
            },
            "SELECT gap_id, started_at_ms, ended_at_ms, gap_type, created_at_ms FROM device_gaps",
            R"(["gap_5_1", 5, 3, "screen_locked", 9])"},
        RoundTripCase{"setting",
                      [] {
                        return SetSetting{SettingKey::kLastCaptureTickAtMs, "1700000000123"};
                      },
                      "SELECT key, value FROM local_settings WHERE key = 'lastCaptureTickAtMs'",
                      R"(["lastCaptureTickAtMs", "1700000000123"])"}),
    [](const auto& info) { return std::string(info.param.name); });

class SegmentChoiceTest : public WriterCycleTest,
                          public ::testing::WithParamInterface<SegmentChoiceCase> {};

TEST_P(SegmentChoiceTest, highest_sequence_wins_and_ties_go_to_the_first) {
  std::vector<WriteOp> ops;
  for (size_t i = 0; i < GetParam().sequences.size(); ++i) {
    // Built in place: GCC 12 takes a moved-from variant temporary for uninitialized here.
    ops.emplace_back(std::in_place_type<SaveSegment>, segment("seg_" + std::to_string(i)),
                     GetParam().sequences[i]);
  }
  run(std::move(ops));
  EXPECT_EQ(text("SELECT signature FROM open_activity_segment"), GetParam().expected_signature);
  // Skipped saves are not counted: one applied operation.
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].text, "1");
}

INSTANTIATE_TEST_SUITE_P(Sequences, SegmentChoiceTest,
                         ::testing::Values(SegmentChoiceCase{{7, 9, 8}, "seg_1"},
                                           SegmentChoiceCase{{9, 9}, "seg_0"},
                                           SegmentChoiceCase{{3}, "seg_0"},
                                           SegmentChoiceCase{{0, UINT64_MAX, 5}, "seg_1"}),
                         [](const auto& info) {
                           std::string name = "sequences";
                           for (uint64_t s : info.param.sequences) name += "_" + std::to_string(s);
                           return name;
                         });

struct StampCase {
  const char* name;
  StampSegmentSeen stamp;
  int64_t expected_last_seen;
};

class SegmentStampTest : public WriterCycleTest, public ::testing::WithParamInterface<StampCase> {};

// The stored segment started at 1 and was last seen at 50.
TEST_P(SegmentStampTest, moves_only_the_named_segment_and_only_forward) {
  OpenSegment stored = segment("seg_a");
  stored.last_seen_at_ms = 50;
  run({SaveSegment{stored, 1}});
  run({GetParam().stamp});
  EXPECT_EQ(scalar("SELECT last_seen_at_ms FROM open_activity_segment"),
            GetParam().expected_last_seen);
  EXPECT_EQ(text("SELECT signature FROM open_activity_segment"), "seg_a");
  EXPECT_TRUE(logs_starting("[write-queue] stamp_segment_seen error").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, SegmentStampTest,
    ::testing::Values(StampCase{"later_tick", {"seg_a", 1, 70}, 70},
                      StampCase{"older_stamp_than_the_row", {"seg_a", 1, 40}, 50},
                      StampCase{"another_signature", {"seg_b", 1, 70}, 50},
                      StampCase{"same_signature_other_start", {"seg_a", 2, 70}, 50}),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST_F(WriterCycleTest, failed_operation_is_rolled_back_whole_and_the_batch_goes_on) {
  exec(
      "CREATE TRIGGER pinned BEFORE DELETE ON open_activity_segment "
      "BEGIN SELECT RAISE(ABORT, 'segment pinned'); END");
  refuse_gap("bad");
  run({SaveSegment{segment("s"), 1}, FlushBlock{writer_block("orphan"), kSwitch, true},
       FlushBlock{writer_block("fine"), kSwitch, false}, InsertGap{gap("bad")}});
  // The block row of the failed flush went with its failed segment delete.
  EXPECT_EQ(scalar("SELECT count(*) FROM activity_blocks_local WHERE local_block_id = 'orphan'"),
            0);
  EXPECT_EQ(scalar("SELECT count(*) FROM activity_blocks_local WHERE local_block_id = 'fine'"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM open_activity_segment"), 1);
  EXPECT_EQ(logs_starting("[write-queue] flush_block error: "),
            std::vector<std::string>{"[write-queue] flush_block error: exec clear_segment: "
                                     "segment pinned"});
  EXPECT_EQ(logs_starting("[write-queue] insert_gap error: "),
            std::vector<std::string>{"[write-queue] insert_gap error: exec insert_gap: gap refused"});
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0].text, "2");
  EXPECT_EQ(published[1].text, "fine/1.0");
  auto stats = this->stats();
  EXPECT_EQ(stats.total_flushed, 2u);
  EXPECT_EQ(stats.errors, 2u);
}

TEST_F(WriterCycleTest, failed_single_statement_operation_leaves_nothing_and_the_rest_stands) {
  // A trigger that writes before it refuses: the refused gap must not leave its note behind.
  exec("CREATE TABLE notes(text TEXT)");
  exec(
      "CREATE TRIGGER noted BEFORE INSERT ON device_gaps WHEN NEW.gap_id = 'bad' "
      "BEGIN INSERT INTO notes VALUES('bad'); SELECT RAISE(ABORT, 'gap refused'); END");
  run({FlushBlock{writer_block("same"), kSwitch, false}, InsertGap{gap("bad")},
       FlushBlock{writer_block("same"), kSwitch, false}, InsertGap{gap("good")},
       FlushBlock{writer_block("other", 2), kSwitch, false}});
  EXPECT_EQ(scalar("SELECT count(*) FROM notes"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM device_gaps"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM activity_blocks_local"), 2);
  // The refused duplicate adds no occurrence to the edge its first copy made.
  EXPECT_EQ(scalar("SELECT occurrences FROM evidence_graph"), 2);
  EXPECT_EQ(scalar("SELECT total_minutes FROM evidence_graph"), 3);
  EXPECT_EQ(logs_starting("[write-queue] flush_block error: "),
            std::vector<std::string>{
                "[write-queue] flush_block error: exec flush_block: UNIQUE constraint failed: "
                "activity_blocks_local.local_block_id"});
  auto stats = this->stats();
  EXPECT_EQ(stats.total_flushed, 3u);
  EXPECT_EQ(stats.errors, 2u);
}

TEST_F(WriterCycleTest, failed_commit_rolls_back_publishes_nothing_counts_nothing_and_answers) {
  // A deferred foreign key checked at COMMIT makes the commit itself fail.
  exec("PRAGMA foreign_keys = ON");
  exec("CREATE TABLE parent(id INTEGER PRIMARY KEY)");
  exec("CREATE TABLE child(pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
  exec("CREATE TRIGGER orphan AFTER INSERT ON device_gaps BEGIN INSERT INTO child VALUES(7); END");
  auto [reply_tx, reply_rx] = make_channel<std::monostate>();
  refuse_gap("bad");
  run({FlushBlock{writer_block("b1"), kSwitch, false}, InsertGap{gap("g")}, SetSetting{SettingKey::kPlan, "pro"},
       InsertGap{gap("bad")}, Flush{std::move(reply_tx)}});
  EXPECT_EQ(logs_starting("[write-queue] commit error: "),
            std::vector<std::string>{"[write-queue] commit error: FOREIGN KEY constraint failed"});
  EXPECT_EQ(scalar("SELECT count(*) FROM activity_blocks_local"), 0);
  EXPECT_TRUE(published.empty());
  std::monostate answer;
  EXPECT_EQ(reply_rx.recv_for(milliseconds(0), answer), RecvOutcome::kItem);
  auto stats = this->stats();
  EXPECT_EQ(stats.total_flushed, 0u);
  EXPECT_EQ(stats.errors, 2u);  // the bad gap and the commit
  // The connection is usable again: no transaction was left open.
  run({SetSetting{SettingKey::kPlan, "team"}});
  EXPECT_EQ(text("SELECT value FROM local_settings WHERE key = 'plan'"), "team");
}

// A full disk fails the commit itself; the blocks must wait for space, not vanish.
TEST_F(WriterCycleTest, batch_of_a_commit_failing_on_a_full_disk_is_kept_until_space_returns) {
  std::vector<std::optional<std::string>> failing_seen;
  commit_fault = [&](Connection& conn, int call) -> Status {
    failing_seen.push_back(write_queue_stats_snapshot(app).failing);
    if (call <= 7) return Error{"database or disk is full"};
    return conn.exec("COMMIT");
  };
  auto [reply_tx, reply_rx] = make_channel<std::monostate>();
  run({FlushBlock{writer_block("b1"), kSwitch, false}, InsertGap{gap("g1")},
       IngestExtBlock{ext_blocks(0, 3)}, Flush{std::move(reply_tx)}});

  EXPECT_EQ(logs_starting("[write-queue] commit error: ").size(), 7u);
  EXPECT_EQ(pauses, (std::vector<milliseconds>{milliseconds(100), milliseconds(200),
                                               milliseconds(400), milliseconds(800),
                                               milliseconds(1600), milliseconds(1600),
                                               milliseconds(1600)}));
  EXPECT_EQ(scalar("SELECT count(*) FROM activity_blocks_local"), 4);
  EXPECT_EQ(scalar("SELECT count(*) FROM device_gaps"), 1);
  // Published once, for the commit that held.
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0].text, "5");
  EXPECT_EQ(published[1].text, "b1/1.0");
  // The Flush caller learnt of the first failed commit at once.
  std::monostate answer;
  EXPECT_EQ(reply_rx.recv_for(milliseconds(0), answer), RecvOutcome::kItem);
  // While retrying, the failure is on record for the status; it clears with the commit.
  ASSERT_EQ(failing_seen.size(), 8u);
  EXPECT_EQ(failing_seen[0], std::nullopt);
  EXPECT_EQ(failing_seen[7], "write queue: commit failed (database or disk is full); 3 "
                             "operations kept and retried");
  EXPECT_EQ(write_queue_stats_snapshot(app).failing, std::nullopt);
  auto stats = this->stats();
  EXPECT_EQ(stats.total_flushed, 5u);
  EXPECT_EQ(stats.errors, 7u);
}

// At quit on a full disk the writer retries for the stop's grace, then gives up what it holds
// with a count the program's exit reports, instead of holding the quit until space returns.
TEST_F(WriterCycleTest, commits_failing_at_the_stop_are_given_up_after_the_grace_with_a_count) {
  stop_grace = milliseconds(5'000);
  commit_fault = [&](Connection& conn, int call) -> Status {
    if (call <= 50) return Error{"database or disk is full"};
    return conn.exec("COMMIT");
  };
  auto [reply_tx, reply_rx] = make_channel<std::monostate>();
  run({FlushBlock{writer_block("b1"), kSwitch, false}, InsertGap{gap("g1")},
       IngestExtBlock{ext_blocks(0, 3)}, Flush{std::move(reply_tx)}});

  milliseconds paused{0};
  for (milliseconds pause : pauses) paused += pause;
  EXPECT_GE(paused, milliseconds(5'000));
  EXPECT_LT(paused, milliseconds(5'000) + milliseconds(1'600));
  EXPECT_EQ(scalar("SELECT count(*) FROM activity_blocks_local"), 0);
  EXPECT_EQ(logs_starting("[write-queue] stopping with "),
            std::vector<std::string>{
                "[write-queue] stopping with 3 operations that could not be stored"});
  EXPECT_EQ(write_queue_loss_at_stop(app), "write queue: 3 operations could not be stored");
}

TEST_F(WriterCycleTest, a_stop_with_everything_stored_reports_no_loss) {
  stop_grace = milliseconds(5'000);
  commit_fault = [&](Connection& conn, int call) -> Status {
    if (call <= 2) return Error{"database or disk is full"};
    return conn.exec("COMMIT");
  };
  run({FlushBlock{writer_block("b1"), kSwitch, false}, IngestExtBlock{ext_blocks(0, 250)}});
  EXPECT_EQ(scalar("SELECT count(*) FROM activity_blocks_local"), 251);
  EXPECT_EQ(write_queue_loss_at_stop(app), std::nullopt);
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

struct DepthCase {
  size_t depth;
  std::string expected;  // empty: no line
};

class DepthWarningTest : public WriterCycleTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(DepthWarningTest, warns_above_fifty_and_errors_above_two_hundred) {
  std::vector<WriteOp> ops;
  std::vector<Receiver<std::monostate>> waiting;
  for (size_t i = 0; i < GetParam().depth; ++i) {
    // Markers and skipped saves count towards the depth too.
    if (i % 2 == 0) {
      auto [tx, rx] = make_channel<std::monostate>();
      ops.push_back(Flush{std::move(tx)});
      waiting.push_back(std::move(rx));
    } else {
      ops.push_back(SaveSegment{segment("s"), 0});
    }
  }
  run(std::move(ops));
  std::vector<std::string> lines = logs_starting("[write-queue] warning");
  for (auto& l : logs_starting("[write-queue] ERROR")) lines.push_back(l);
  if (GetParam().expected.empty()) {
    EXPECT_TRUE(lines.empty());
  } else {
    EXPECT_EQ(lines, std::vector<std::string>{GetParam().expected});
  }
  EXPECT_EQ(write_queue_stats_snapshot(app).queue_depth, GetParam().depth);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, DepthWarningTest,
    ::testing::Values(DepthCase{50, ""}, DepthCase{51, "[write-queue] warning: queue depth 51"},
                      DepthCase{200, "[write-queue] warning: queue depth 200"},
                      DepthCase{201,
                                "[write-queue] ERROR: queue depth 201 \u2014 writer falling "
                                "behind"}),
    [](const auto& info) { return "depth_" + std::to_string(info.param.depth); });

TEST_F(WriterCycleTest, batch_survives_a_failed_begin_and_is_committed_on_the_retry) {
  lock_fault = [this](int call) -> Result<DbGuard> {
    auto guard = db->lock("db_write_lock");
    // Someone left a transaction open: the writer's BEGIN fails until it is closed.
    if (call == 1) {
      EXPECT_TRUE((*guard)->exec("BEGIN").ok());
    } else if (call == 2) {
      EXPECT_TRUE((*guard)->exec("ROLLBACK").ok());
    }
    return guard;
  };
  auto [reply_tx, reply_rx] = make_channel<std::monostate>();
  run({FlushBlock{writer_block("kept"), kSwitch, false}, Flush{std::move(reply_tx)}});
  EXPECT_EQ(logs_starting("[write-queue] begin_tx error: "),
            std::vector<std::string>{"[write-queue] begin_tx error: cannot start a transaction "
                                     "within a transaction"});
  EXPECT_EQ(pauses, std::vector<milliseconds>{milliseconds(100)});
  EXPECT_EQ(scalar("SELECT count(*) FROM activity_blocks_local WHERE local_block_id = 'kept'"), 1);
  std::monostate answer;
  EXPECT_EQ(reply_rx.recv_for(milliseconds(0), answer), RecvOutcome::kItem);
  auto stats = this->stats();
  EXPECT_EQ(stats.total_flushed, 1u);
  EXPECT_EQ(stats.errors, 1u);
}

TEST_F(WriterCycleTest, lock_failing_through_every_retry_gives_up_with_a_count_and_releases_flush) {
  lock_fault = [](int) -> Result<DbGuard> { return Error{"DB write connection not initialized"}; };
  auto [reply_tx, reply_rx] = make_channel<std::monostate>();
  run({FlushBlock{writer_block("b"), kSwitch, false}, SetSetting{SettingKey::kPlan, "pro"},
       Flush{std::move(reply_tx)}});
  EXPECT_EQ(logs_starting("[write-queue] db_connection error: DB write connection not "
                          "initialized")
                .size(),
            6u);
  EXPECT_EQ(pauses,
            (std::vector<milliseconds>{milliseconds(100), milliseconds(200), milliseconds(400),
                                       milliseconds(800), milliseconds(1600)}));
  EXPECT_EQ(logs_starting("[write-queue] giving up"),
            std::vector<std::string>{
                "[write-queue] giving up on a batch after 6 attempts: 2 operations dropped"});
  std::monostate answer;
  // Dropped unanswered: the caller's wait ends at once.
  EXPECT_EQ(reply_rx.recv_for(milliseconds(0), answer), RecvOutcome::kClosed);
  auto stats = this->stats();
  EXPECT_EQ(stats.errors, 6u);
  EXPECT_EQ(stats.total_flushed, 0u);
}

TEST_F(WriterCycleTest, operations_arriving_during_a_retry_pause_join_the_kept_batch) {
  auto [tx, rx] = make_channel<WriteOp>();
  tx.send(SetSetting{SettingKey::kPlan, "pro"});
  lock_fault = [this](int call) -> Result<DbGuard> {
    if (call == 1) return Error{"busy"};
    return db->lock("db_write_lock");
  };
  WriterOptions o = options();
  o.pause = [&](milliseconds d) {
    pauses.push_back(d);
    tx.send(FlushBlock{writer_block("late"), kSwitch, false});
    auto closed = std::move(tx);
  };
  run_writer(std::move(rx), o);
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0].text, "2");
  EXPECT_EQ(logs.back(), "[write-queue] writer thread exiting");
}

TEST_F(WriterCycleTest, the_end_of_the_writer_is_logged_unless_turned_off) {
  for (bool log_exit : {true, false}) {
    logs.clear();
    auto [tx, rx] = make_channel<WriteOp>();
    tx.send(SetSetting{SettingKey::kPlan, "pro"});
    { auto closed = std::move(tx); }
    WriterOptions o = options();
    o.log_exit = log_exit;
    run_writer(std::move(rx), o);
    const bool logged =
        std::find(logs.begin(), logs.end(), "[write-queue] writer thread exiting") != logs.end();
    EXPECT_EQ(logged, log_exit);
  }
  EXPECT_EQ(published.size(), 2u) << "both writers still commit what was queued";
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
