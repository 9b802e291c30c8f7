// Test helper, not part of the product: the child process of the write queue's crash test. It
// starts the queue in the HOME it inherits, queues `count` blocks, waits for them with
// flush_write_queue, prints "flushed", and then keeps the writer busy until it is killed, so the
// kill lands while later batches are being written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "store/write_queue.h"

namespace {

std::string block(const std::string& id, const std::string& padding) {
  return nlohmann::json{{"localBlockId", id},     {"sourceType", "browser"}, {"appName", "Safari"},
                        {"domain", "crash.test"}, {"durationMinutes", 1},    {"startedAtMs", 1000},
                        {"metadataJson", padding}}
      .dump();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int count = std::atoi(argv[1]);
  vesperly::AppHandle app;
  // Opened first, so the flush below waits for the writes and not for the key derivation.
  if (!vesperly::ensure_db_connections(app).ok()) return 4;
  if (!vesperly::start_write_queue(app).ok()) return 3;
  const std::string padding = nlohmann::json{{"note", std::string(2000, 'x')}}.dump();
  for (int i = 0; i < count; ++i) {
    vesperly::enqueue_write_op(
        app, vesperly::FlushBlock{block("before_" + std::to_string(i), padding), "context_switch",
                                  false});
  }
  vesperly::flush_write_queue(app);
  std::printf("flushed\n");
  std::fflush(stdout);
  for (long i = 0;; ++i) {
    vesperly::enqueue_write_op(
        app, vesperly::FlushBlock{block("after_" + std::to_string(i), padding), "context_switch",
                                  false});
    if (i % 100 == 99) vesperly::flush_write_queue(app);
  }
}
