#include "store/write_queue.h"

#include <atomic>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "base/guarded.h"
#include "store/write_queue_stats.h"

namespace vesperly {
namespace {

// The runtime's write queue: empty until start_write_queue fills it once, emptied by the
// runtime's stop, which lets the writer finish what was queued and end. The mutex is held for
// one send only and no other lock is taken inside it.
struct WriteQueueCell {
  std::atomic<bool> filled{false};
  std::atomic<bool> started{false};
  Guarded<std::optional<Sender<WriteOp>>> sender{LockRank::kWriteQueueSender};
};

}  // namespace

void enqueue_write_op(const AppHandle& app, WriteOp op) {
  auto cell = app.managed<WriteQueueCell>();
  if (!cell->filled.load(std::memory_order_acquire)) return;
  auto sender = cell->sender.lock("write queue sender");
  if (!sender.ok() || !(*sender)->has_value()) return;
  (void)(**sender)->send(std::move(op));
}

bool flush_write_queue(const AppHandle& app) {
  auto [reply_tx, reply_rx] = make_channel<std::monostate>();
  enqueue_write_op(app, Flush{std::move(reply_tx)});
  std::monostate answer;
  return reply_rx.recv_for(kFlushWaitLimit, answer) == RecvOutcome::kItem;
}

std::optional<std::string> write_queue_loss_at_stop(const AppHandle& app) {
  const uint64_t lost = write_queue_stats_snapshot(app).lost_at_stop;
  if (lost == 0) return std::nullopt;
  return fmt::format("write queue: {} operations could not be stored", lost);
}

Status start_write_queue(const AppHandle& app, WriterOptions options) {
  auto cell = app.managed<WriteQueueCell>();
  if (cell->started.exchange(true)) return Ok();
  auto [tx, rx] = make_channel<WriteOp>();
  {
    auto sender = cell->sender.lock("write queue sender");
    if (sender.ok() && !(*sender)->has_value()) {
      **sender = std::move(tx);
      cell->filled.store(true, std::memory_order_release);
    }
  }
  // The writer holds a handle, so the runtime outlives it; the stop's dropping of the sender is
  // what ends it, after everything queued before has been committed.
  app.runtime().on_stop(StopStage::kWriteQueue, [cell] {
    cell->filled.store(false, std::memory_order_release);
    auto sender = cell->sender.lock("write queue sender");
    if (sender.ok()) (*sender)->reset();
  });
  auto receiver = std::make_shared<Receiver<WriteOp>>(std::move(rx));
  Status spawned = app.runtime().spawn(StopStage::kWriteQueue, "write-queue",
                                       [receiver, app, options = std::move(options)]() mutable {
                                         run_write_queue_writer(std::move(*receiver),
                                                                std::move(app), std::move(options));
                                       });
  if (!spawned.ok()) return Error{"failed to spawn write-queue thread"};
  return Ok();
}

void install_write_queue_part(const AppHandle& app) { app.install_part<WriteQueueCell>(); }

}  // namespace vesperly
