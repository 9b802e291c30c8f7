// Test fixture for the write queue's writer driven synchronously: operations are queued first,
// the sending end is dropped, and run_write_queue_writer works through the batches until the
// channel closes, over an in-memory store with the program's schema. Its hooks (the write lock,
// the commit, the pause, the log) can be made to fail, and what the writer published on the bus
// is collected. Also the small rows the writer's tests queue.
// Thread-safety: the test's main thread only (the writer runs on it, synchronously).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "events/runtime_events.h"
#include "store/write_queue.h"
#include "store/write_queue_stats.h"

namespace vesperly::test {

struct Published {
  std::string kind;
  std::string text;  // "count/duration" or the block id
};

// The store both fixtures write to: in memory, with the program's schema; null if it cannot
// be made.
std::unique_ptr<Guarded<Connection>> open_writer_store();

class WriterCycleTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // The statistics this test added.
  WriteQueueStats stats() const;

  // The writer's options, with its hooks going through the fault members below.
  WriterOptions options();

  // Queues `ops` (one batch, since they all wait before the writer starts) and runs the writer
  // until it has drained them.
  void run(std::vector<WriteOp> ops);

  // Runs the writer until its channel closes, then takes what it published on the bus.
  void run_writer(Receiver<WriteOp> rx, WriterOptions o);

  // The first column of the query's first row: an integer (-1 when there is none), or text
  // ("<none>").
  int64_t scalar(const std::string& sql);
  std::string text(const std::string& sql);

  // Runs `sql` on the store, failing the test when it fails.
  void exec(const std::string& sql);

  // Makes the insert of the gap `id` fail.
  void refuse_gap(const std::string& id);

  // The logged lines that start with `prefix`.
  std::vector<std::string> logs_starting(std::string_view prefix) const;

  // The writer runs on this test's own runtime, so its hooks and statistics start empty.
  AppHandle app;
  std::unique_ptr<Guarded<Connection>> db;
  std::function<Result<DbGuard>(int call)> lock_fault;
  int lock_calls = 0;
  std::function<Status(Connection& db, int call)> commit_fault;
  int commit_calls = 0;
  std::vector<std::chrono::milliseconds> pauses;
  // The harness closes the queue before the writer starts; unless a test is about the stop, the
  // writer retries as it does while the program runs.
  std::chrono::milliseconds stop_grace = std::chrono::hours(1);
  std::vector<std::string> logs;
  Receiver<RuntimeEventRecord> events;
  std::vector<Published> published;
  WriteQueueStats baseline;
};

inline OpenSegment segment(const std::string& signature) {
  return OpenSegment{.signature = signature, .started_at_ms = 1};
}

inline BlockRow writer_block(const std::string& id, int64_t minutes = 1) {
  return BlockRow{.local_block_id = id,
                  .duration_minutes = minutes,
                  .source_type = "browser",
                  .domain = "a.test"};
}

inline DeviceGap gap(const std::string& id) { return DeviceGap{.gap_id = id}; }

// Extension blocks ext_<from> .. ext_<from + count - 1>, a minute each.
std::vector<ExtensionBlockRow> ext_blocks(int from, int count);

inline constexpr FlushReason kSwitch = FlushReason::kContextSwitch;

}  // namespace vesperly::test
