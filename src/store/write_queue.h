// The write queue: every capture result reaches the database through one unbounded channel and
// one "write-queue" writer thread, which applies whatever has queued up in one transaction.
// enqueue_write_op never waits; flush_write_queue waits at most 5 s for everything queued before
// it. Each runtime has its own queue and writer; the runtime's stop drops the sender, lets the
// writer commit what was queued and joins it. Thread-safety: enqueue_write_op and
// flush_write_queue from any thread; start_write_queue once from set-up (later calls do nothing).
// The sender mutex is held only for one send.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "platform/app_handle.h"
#include "store/database.h"
#include "store/write_op.h"

namespace vesperly {

inline constexpr std::chrono::seconds kFlushWaitLimit{5};
inline constexpr size_t kDepthWarning = 50;
inline constexpr size_t kDepthError = 200;
// Operations kept across commits that failed for want of space or I/O; past this the oldest are
// dropped, with a log line.
inline constexpr size_t kKeptOperationLimit = 20'000;

// Hands one operation to the writer of `app`'s runtime. Dropped, silently, before the queue is
// started and once the runtime's stop has begun.
void enqueue_write_op(const AppHandle& app, WriteOp op);

// Queues a Flush and waits until the writer answers it (its batch committed or its commit
// failed), the writer drops it unanswered (the batch was given up), or 5 s pass. True only when
// the writer answered: what was queued before is then committed or reported failing.
bool flush_write_queue(const AppHandle& app);

// How the writer reaches the database and paces retries; tests replace the pieces.
struct WriterOptions {
  std::function<Result<DbGuard>(const AppHandle&)> write_lock = db_write_lock;
  // When the lock or "BEGIN DEFERRED" fails the batch is kept and tried again after each of
  // these pauses in turn; after the last it is given up. A commit that fails for want of space
  // or I/O keeps its batch too and is retried after the same pauses, then after the last one
  // until it succeeds.
  std::vector<std::chrono::milliseconds> retry_pauses = {
      std::chrono::milliseconds(100), std::chrono::milliseconds(200),
      std::chrono::milliseconds(400), std::chrono::milliseconds(800),
      std::chrono::milliseconds(1600)};
  std::function<void(std::chrono::milliseconds)> pause;  // default: sleep on this thread
  // Ends the batch's transaction; a test replaces it to make a commit fail as a full disk does.
  std::function<Status(Connection& db)> commit;  // default: "COMMIT"
  // Once the stop has closed the queue, how long failed commits are still retried (the sum of
  // the retry pauses taken since) before what is left is given up: a full disk must not hold
  // the quit for ever.
  std::chrono::milliseconds stop_grace{5'000};
  std::function<void(const std::string& line)> log;  // default: one line on standard error
  // The program notes the writer's end in its log; a one-shot console command, whose every
  // normal end would print it, turns the line off.
  bool log_exit = true;
};

// Creates the channel, fills the runtime's sender cell and starts its "write-queue" thread, once
// per runtime; the runtime's stop joins it. Fails with "failed to spawn write-queue thread".
Status start_write_queue(const AppHandle& app, WriterOptions options = {});

// After the runtime's stop: the line a program ends with when the writer had to give operations
// up ("write queue: {} operations could not be stored"), nothing when everything was stored.
std::optional<std::string> write_queue_loss_at_stop(const AppHandle& app);

// The writer thread's body: cycles until every sending end is gone and nothing is held, or until
// the stop's grace has passed with commits still failing.
void run_write_queue_writer(Receiver<WriteOp> receiver, AppHandle app, WriterOptions options);

// The set-up's part of this unit in the runtime of `app`: the queue cell (no writer until
// start_write_queue).
void install_write_queue_part(const AppHandle& app);

}  // namespace vesperly
