// Test helper, not part of the product: the child process of the start-up recovery's crash
// test. In the HOME it inherits it starts the write queue and the runtime as the program does,
// captures the front application of the simulated desktop every 100 ms into the open segment,
// checkpointing it as it goes, prints "saved" once a checkpoint is stored, and keeps capturing
// until it is killed.
#include <chrono>
#include <cstdio>
#include <thread>

#include "capture/capture_environment.h"
#include "capture/frontmost_app.h"
#include "capture/open_segment.h"
#include "store/database.h"
#include "store/write_queue.h"
#include "views/runtime_startup.h"

namespace {

using namespace vesperly;

// One pass over the front application: the segment is opened, or extended and checkpointed.
CaptureTickResult capture_front_app(const AppHandle& app) {
  auto env = capture_environment(app);
  std::optional<std::string> name = frontmost_app();
  if (!name) return std::optional<CaptureSnapshot>();
  CaptureSnapshot snapshot;
  snapshot.timestamp_ms = env->clock->now_ms();
  snapshot.source_type = "app";
  snapshot.app_name = name;
  snapshot.title = *name;
  snapshot.capture_level = "deep_context";
  snapshot.is_frontmost_window = true;
  auto slot = open_segment_slot().lock("crash child segment lock");
  if (!slot.ok()) return Error{slot.error()};
  std::optional<OpenSegment>& segment = **slot;
  if (!segment || segment->app_name != name) {
    segment = open_segment_from_snapshot(snapshot, "app|" + *name);
  } else {
    segment->last_seen_at_ms = snapshot.timestamp_ms;
    segment->last_checkpoint_at_ms = snapshot.timestamp_ms;
    ++segment->checkpoint_count;
  }
  enqueue_save_segment(*segment);
  return std::optional<CaptureSnapshot>(snapshot);
}

bool segment_stored(const AppHandle& app) {
  auto db = db_read_lock(app);
  if (!db.ok()) return false;
  auto row = (*db)->prepare("SELECT count(*) FROM open_activity_segment");
  return row.ok() && row->step().value_or(false) && row->column_int64(0) == 1;
}

}  // namespace

int main() {
  AppHandle app;
  auto env = std::make_shared<CaptureEnvironment>();
  env->run_tick = capture_front_app;
  env->sleep_ms = [](int64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
  app.manage(env);
  if (!ensure_db_connections(app).ok()) return 4;
  if (!start_write_queue(app).ok()) return 3;
  if (Status started = initialize_runtime(app); !started.ok()) {
    std::fprintf(stderr, "initialize_runtime: %s\n", started.error().c_str());
    return 5;
  }
  while (!segment_stored(app)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::printf("saved\n");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
