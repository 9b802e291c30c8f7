#include "testing/writer_cycle_test_support.h"

#include <sqlite3.h>

#include <optional>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "store/schema.h"

namespace vesperly::test {

std::unique_ptr<Guarded<Connection>> open_writer_store() {
  auto opened = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!opened.ok() || !init_schema(*opened).ok()) return nullptr;
  return std::make_unique<Guarded<Connection>>(LockRank::kDbWriter, std::move(opened).value());
}

void WriterCycleTest::SetUp() {
  db = open_writer_store();
  ASSERT_NE(db, nullptr);

  events = subscribe_runtime_events(app, "test");
  baseline = write_queue_stats_snapshot(app);
}

WriteQueueStats WriterCycleTest::stats() const {
  WriteQueueStats now = write_queue_stats_snapshot(app);
  now.total_flushed -= baseline.total_flushed;
  now.errors -= baseline.errors;
  return now;
}

WriterOptions WriterCycleTest::options() {
  WriterOptions o;
  o.write_lock = [this](const AppHandle&) -> Result<DbGuard> {
    ++lock_calls;
    if (lock_fault) return lock_fault(lock_calls);
    return db->lock("db_write_lock");
  };
  o.pause = [this](std::chrono::milliseconds d) { pauses.push_back(d); };
  o.log = [this](const std::string& line) { logs.push_back(line); };
  o.stop_grace = stop_grace;
  if (commit_fault) {
    o.commit = [this](Connection& conn) { return commit_fault(conn, ++commit_calls); };
  }
  return o;
}

void WriterCycleTest::run(std::vector<WriteOp> ops) {
  auto [tx, rx] = make_channel<WriteOp>();
  for (auto& op : ops) tx.send(std::move(op));
  { auto closed = std::move(tx); }
  run_writer(std::move(rx), options());
}

void WriterCycleTest::run_writer(Receiver<WriteOp> rx, WriterOptions o) {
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

int64_t WriterCycleTest::scalar(const std::string& sql) {
  auto conn = db->lock("test");
  auto stmt = (*conn)->prepare(sql);
  EXPECT_TRUE(stmt.ok()) << stmt.error();
  if (!stmt.ok() || !*stmt->step()) return -1;
  return stmt->column_int64(0);
}

std::string WriterCycleTest::text(const std::string& sql) {
  auto conn = db->lock("test");
  auto stmt = (*conn)->prepare(sql);
  if (!stmt.ok() || !*stmt->step()) return "<none>";
  return stmt->column_text(0);
}

void WriterCycleTest::exec(const std::string& sql) {
  auto conn = db->lock("test");
  ASSERT_TRUE((*conn)->exec(sql).ok()) << sql;
}

void WriterCycleTest::refuse_gap(const std::string& id) {
  exec("CREATE TRIGGER refuse_" + id + " BEFORE INSERT ON device_gaps WHEN NEW.gap_id = '" + id +
       "' BEGIN SELECT RAISE(ABORT, 'gap refused'); END");
}

std::vector<std::string> WriterCycleTest::logs_starting(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const auto& l : logs) {
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  }
  return out;
}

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

}  // namespace vesperly::test
