// Test helper, not part of the product: the child process of the write queue's crash test. It
// starts the queue in the HOME it inherits, queues `count` blocks, waits for them with
// flush_write_queue, prints "flushed", and then keeps the writer busy until it is killed, so the
// kill lands while later batches are being written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/json_text.h"
#include "store/write_queue.h"

namespace {

vesperly::BlockRow block(const std::string& id, const std::string& padding) {
  return vesperly::BlockRow{.local_block_id = id,
                            .started_at_ms = 1000,
                            .duration_minutes = 1,
                            .source_type = "browser",
                            .app_name = "Safari",
                            .domain = "crash.test",
                            .metadata_json = padding};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int count = std::atoi(argv[1]);
  vesperly::AppHandle app;
  // Opened first, so the flush below waits for the writes and not for the key derivation.
  if (!vesperly::ensure_db_connections(app).ok()) return 4;
  if (!vesperly::start_write_queue(app).ok()) return 3;
  const std::string padding = vesperly::JsonObjectWriter().add("note", std::string(2000, 'x')).text();
  for (int i = 0; i < count; ++i) {
    vesperly::enqueue_write_op(app, vesperly::FlushBlock{block("before_" + std::to_string(i), padding),
                                                    vesperly::FlushReason::kContextSwitch,
                                                    false});
  }
  // A slow machine (a sanitizer build) takes longer than one flush waits: "flushed" is a promise
  // the test checks after the kill.
  while (!vesperly::flush_write_queue(app)) {
  }
  std::printf("flushed\n");
  std::fflush(stdout);
  for (long i = 0;; ++i) {
    vesperly::enqueue_write_op(app, vesperly::FlushBlock{block("after_" + std::to_string(i), padding),
                                                    vesperly::FlushReason::kContextSwitch,
                                                    false});
    if (i % 100 == 99) (void)vesperly::flush_write_queue(app);
  }
}
