// The "write-queue" thread's cycle: gather a batch, take the writer connection, apply the batch
// inside one transaction (write_batch_apply.cc), commit, publish, answer the Flush markers and
// record statistics.
#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "store/icon_requests.h"
#include "store/write_batch_apply.h"
#include "store/write_queue.h"
#include "store/write_queue_stats.h"

namespace vesperly {
namespace {

using Clock = std::chrono::steady_clock;

bool in_transaction(Connection& db) { return sqlite3_get_autocommit(db.raw()) == 0; }

// Commit failures that pass once the disk has room again or another writer lets go; a batch that
// failed for any other reason (a constraint checked at commit) would fail the same way forever.
bool is_transient_commit_failure(std::string_view error) {
  for (int code : {SQLITE_FULL, SQLITE_IOERR, SQLITE_BUSY, SQLITE_LOCKED, SQLITE_NOMEM}) {
    if (error.find(sqlite3_errstr(code)) != std::string_view::npos) return true;
  }
  return false;
}

// A batch is the channel's own queue, handed over whole: nothing is moved item by item between
// the sender's thread and this one.
using Batch = std::deque<WriteOp>;

size_t operations_without_markers(const Batch& batch) {
  size_t count = 0;
  for (const auto& op : batch) {
    if (!std::holds_alternative<Flush>(op)) ++count;
  }
  return count;
}

class Writer {
 public:
  Writer(Receiver<WriteOp> receiver, AppHandle app, WriterOptions options)
      : receiver_(std::move(receiver)), app_(std::move(app)), options_(std::move(options)) {
    if (!options_.pause) {
      options_.pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    }
    if (!options_.log) {
      options_.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    }
    if (!options_.commit) options_.commit = [](Connection& db) { return db.exec("COMMIT"); };
  }

  void run() {
    for (;;) {
      Batch batch;
      if (carried_.empty()) {
        // Everything queued by the time the writer wakes goes into this cycle. An idle writer
        // sleeps until an operation comes or the last sender goes: nothing it does needs a
        // timer, and every wake of an idle program costs it a share of a core.
        if (receiver_.recv_all(batch) == RecvOutcome::kClosed) {
          if (options_.log_exit) options_.log("[write-queue] writer thread exiting");
          return;
        }
      } else {
        if (stop_grace_spent()) {
          give_up_at_stop();
          return;
        }
        // Operations held over from the last cycle come first, in their order.
        batch.swap(carried_);
        drain_into(batch);
      }
      run_cycle(std::move(batch));
    }
  }

 private:
  void drain_into(Batch& batch) {
    (void)receiver_.try_recv_all(batch);
  }

  bool stop_grace_spent() const {
    return failed_commits_ > 0 && receiver_.senders_gone() &&
           (options_.retry_pauses.empty() || paused_since_stop_ >= options_.stop_grace);
  }

  // Takes a retry pause; those taken after the stop began count against its grace.
  void retry_pause(std::chrono::milliseconds pause) {
    options_.pause(pause);
    if (receiver_.senders_gone()) paused_since_stop_ += pause;
  }

  // The stop's grace is over and commits still fail: what is held goes, with a line and a count
  // the program's exit reports. Markers go unanswered, which releases their waiters.
  void give_up_at_stop() {
    drain_into(carried_);
    const size_t lost = operations_without_markers(carried_);
    carried_.clear();
    options_.log(fmt::format(
        "[write-queue] stopping with {} operations that could not be stored", lost));
    add_write_queue_lost_at_stop(app_, lost);
  }

  // Takes the writer connection with an open transaction, keeping the batch through failures
  // and adding what arrives meanwhile. Nothing when the batch was given up.
  std::optional<DbGuard> begin_batch(Batch& batch, Clock::time_point started) {
    for (size_t attempt = 0;; ++attempt) {
      auto lock = options_.write_lock(app_);
      if (lock.ok()) {
        DbGuard guard = std::move(lock).value();
        auto begun = guard->exec("BEGIN DEFERRED");
        if (begun.ok()) return guard;
        options_.log(fmt::format("[write-queue] begin_tx error: {}", begun.error()));
      } else {
        options_.log(fmt::format("[write-queue] db_connection error: {}", lock.error()));
      }
      record_write_queue_flush(app_, 0, 1, Clock::now() - started, batch.size());
      if (attempt >= options_.retry_pauses.size()) {
        const size_t dropped = operations_without_markers(batch);
        options_.log(fmt::format(
            "[write-queue] giving up on a batch after {} attempts: {} operations dropped",
            attempt + 1, dropped));
        if (receiver_.senders_gone()) add_write_queue_lost_at_stop(app_, dropped);
        return std::nullopt;
      }
      retry_pause(options_.retry_pauses[attempt]);
      drain_into(batch);
    }
  }

  void run_cycle(Batch batch) {
    const Clock::time_point started = Clock::now();
    std::optional<DbGuard> guard = begin_batch(batch, started);
    // A given-up batch is dropped here with its Flush reply ends, releasing their waiters.
    if (!guard) return;
    Connection& db = **guard;

    const size_t depth = batch.size();
    AppliedBatch applied = apply_write_batch(db, app_, icon_requests(app_), batch, carried_, options_.log);

    const auto duration = std::max(Clock::duration::zero(), Clock::now() - started);
    const uint64_t duration_ms = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());

    auto committed = options_.commit(db);
    bool keep_batch = false;
    if (!committed.ok()) {
      if (in_transaction(db)) (void)db.exec("ROLLBACK");
      options_.log(fmt::format("[write-queue] commit error: {}", committed.error()));
      ++applied.errors;
      applied.flushed.clear();
      keep_batch = is_transient_commit_failure(committed.error());
    } else {
      publish_committed_batch(app_, applied, duration_ms);
    }

    if (depth > kDepthError) {
      options_.log(
          fmt::format("[write-queue] ERROR: queue depth {} \u2014 writer falling behind", depth));
    } else if (depth > kDepthWarning) {
      options_.log(fmt::format("[write-queue] warning: queue depth {}", depth));
    }

    // Only a committed batch counts as flushed. The figures are in before the markers are
    // answered, so a caller that flushed and then reads the status sees its batch counted.
    record_write_queue_flush(app_, committed.ok() ? applied.written : 0, applied.errors, duration, depth);
    const size_t dropped = keep_batch ? 0 : operations_without_markers(batch);
    if (committed.ok()) {
      if (failed_commits_ > 0) set_write_queue_failure(app_, std::nullopt);
      failed_commits_ = 0;
    } else if (keep_batch) {
      keep_for_retry(std::move(batch), committed.error());
    }

    // What the batch held goes before its markers are answered, so a caller that flushed sees
    // the in-flight tokens of everything applied already released.
    batch.clear();
    for (auto& reply : applied.replies) (void)reply.send(std::monostate{});
    applied.replies.clear();

    if (committed.ok()) return;
    if (!keep_batch) {
      options_.log(
          fmt::format("[write-queue] commit failed for good: {} operations dropped", dropped));
      if (receiver_.senders_gone()) add_write_queue_lost_at_stop(app_, dropped);
      return;
    }
    guard.reset();
    const size_t pauses = options_.retry_pauses.size();
    if (pauses > 0) retry_pause(options_.retry_pauses[std::min(failed_commits_, pauses - 1)]);
    ++failed_commits_;
  }

  // Puts a batch whose commit failed back in front of what was carried and reports the failure;
  // the caller then releases the connection and waits out the next retry pause.
  void keep_for_retry(Batch batch, const std::string& error) {
    std::deque<WriteOp> kept;
    for (auto& op : batch) {
      if (!std::holds_alternative<Flush>(op)) kept.push_back(std::move(op));
    }
    for (auto& op : carried_) kept.push_back(std::move(op));
    if (kept.size() > kKeptOperationLimit) {
      const size_t excess = kept.size() - kKeptOperationLimit;
      options_.log(fmt::format(
          "[write-queue] dropping the {} oldest operations kept through failed commits (limit {})",
          excess, kKeptOperationLimit));
      // Popped one by one: erasing a range would compile a move-assignment of every kind of
      // operation for the elements it never moves.
      for (size_t i = 0; i < excess; ++i) kept.pop_front();
    }
    carried_ = std::move(kept);
    set_write_queue_failure(
        app_, fmt::format("write queue: commit failed ({}); {} operations kept and retried", error,
                          carried_.size()));
  }

  Receiver<WriteOp> receiver_;
  AppHandle app_;
  WriterOptions options_;
  // Operations held over to the next cycle (extension blocks past the cap and the markers after
  // them), in arrival order.
  std::deque<WriteOp> carried_;
  // Commits failed in a row with their batch kept; 0 after a successful one.
  size_t failed_commits_ = 0;
  // Retry pauses taken since every sender went away.
  std::chrono::milliseconds paused_since_stop_{0};
};

}  // namespace

void run_write_queue_writer(Receiver<WriteOp> receiver, AppHandle app, WriterOptions options) {
  Writer(std::move(receiver), std::move(app), std::move(options)).run();
}

}  // namespace vesperly
