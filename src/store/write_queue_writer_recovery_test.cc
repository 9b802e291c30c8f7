// The writer when things fail: a failed operation or commit is rolled back and answered, a batch
// is kept through a full disk and a failed lock or begin and retried, what is left at the stop is
// counted as lost, and a deep queue is warned about.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "store/write_queue.h"
#include "store/write_queue_stats.h"
#include "testing/writer_cycle_test_support.h"

namespace vesperly {
namespace {

using std::chrono::milliseconds;
using test::ext_blocks;
using test::gap;
using test::kSwitch;
using test::segment;
using test::writer_block;
using test::WriterCycleTest;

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

const DepthCase kDepthWarningTestCases[] = {DepthCase{50, ""}, DepthCase{51, "[write-queue] warning: queue depth 51"},
                      DepthCase{200, "[write-queue] warning: queue depth 200"},
                      DepthCase{201,
                                "[write-queue] ERROR: queue depth 201 \u2014 writer falling "
                                "behind"}};

INSTANTIATE_TEST_SUITE_P(
    Thresholds, DepthWarningTest,
    ::testing::ValuesIn(kDepthWarningTestCases),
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

}  // namespace
}  // namespace vesperly
