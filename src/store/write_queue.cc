#include "store/write_queue.h"

#include <pthread.h>

#include <atomic>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>

#include "base/guarded.h"

namespace vesperly {
namespace {

// WRITE_QUEUE_SENDER: empty until start_write_queue fills it once; never emptied. The mutex is
// held for one send only and no other lock is taken inside it.
struct SenderCell {
  std::atomic<bool> filled{false};
  Guarded<std::optional<Sender<WriteOp>>> sender{LockRank::kWriteQueueSender};
};

SenderCell& sender_cell() {
  static SenderCell* cell = new SenderCell();
  return *cell;
}

std::atomic<uint64_t>& start_count() {
  static std::atomic<uint64_t> count{0};
  return count;
}

}  // namespace

void enqueue_write_op(WriteOp op) {
  SenderCell& cell = sender_cell();
  if (!cell.filled.load(std::memory_order_acquire)) return;
  auto sender = cell.sender.lock("write queue sender");
  if (!sender.ok() || !(*sender)->has_value()) return;
  (void)(**sender)->send(std::move(op));
}

bool flush_write_queue() {
  auto [reply_tx, reply_rx] = make_channel<std::monostate>();
  enqueue_write_op(Flush{std::move(reply_tx)});
  std::monostate answer;
  return reply_rx.recv_for(kFlushWaitLimit, answer) == RecvOutcome::kItem;
}

Status start_write_queue(const AppHandle& app, WriterOptions options) {
  if (start_count().fetch_add(1) != 0) return Ok();
  auto [tx, rx] = make_channel<WriteOp>();
  {
    SenderCell& cell = sender_cell();
    auto sender = cell.sender.lock("write queue sender");
    if (sender.ok() && !(*sender)->has_value()) {
      **sender = std::move(tx);
      cell.filled.store(true, std::memory_order_release);
    }
  }
  try {
    std::thread([rx = std::move(rx), app, options = std::move(options)]() mutable {
      pthread_setname_np(pthread_self(), "write-queue");
      run_write_queue_writer(std::move(rx), std::move(app), std::move(options));
    }).detach();
  } catch (const std::system_error&) {
    return Error{"failed to spawn write-queue thread"};
  }
  return Ok();
}

}  // namespace vesperly
