// Test helper, not part of the product: the child process of the start-up recovery's crash
// test. In the HOME it inherits it sets up as the program does (capture's parts, the bridge's
// services, write queue, runtime with its capture supervisor and the real tick against the
// simulated desktop), prints "saved" once the open segment is stored, and keeps capturing until
// it is killed.
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/bridge_wiring.h"
#include "capture/supervisor/capture_parts.h"
#include "views/runtime_startup.h"
#include "store/database.h"
#include "store/write_queue.h"

namespace {

bool segment_stored(const vesperly::AppHandle& app) {
  auto db = vesperly::db_read_lock(app);
  if (!db.ok()) return false;
  auto row = (*db)->prepare("SELECT count(*) FROM open_activity_segment");
  return row.ok() && row->step().value_or(false) && row->column_int64(0) == 1;
}

}  // namespace

int main() {
  vesperly::AppHandle app;
  vesperly::RuntimeStopGuard stop_at_end(app);
  vesperly::install_capture_parts(app);
  vesperly::install_bridge_services(app);
  if (!vesperly::ensure_db_connections(app).ok()) return 4;
  if (!vesperly::start_write_queue(app).ok()) return 3;
  if (vesperly::Status started = vesperly::initialize_runtime(app); !started.ok()) {
    std::fprintf(stderr, "initialize_runtime: %s\n", started.error().c_str());
    return 5;
  }
  while (!segment_stored(app)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::printf("saved\n");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
