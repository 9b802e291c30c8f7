// Short tasks on threads the runtime owns: each task gets a joinable thread of its own (so one
// slow task never holds another back), a finished thread is joined at the next start, and the
// runtime's stop refuses new tasks, runs the owner's cancel action (closing the socket a task
// blocks on) and joins the running ones within a bounded wait. A task still running past the
// wait is left to end on its own, with a log line, so a hung task cannot hold the exit forever.
// Thread-safety: every member from any thread, a task's own thread included.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "platform/app_handle.h"

namespace vesperly {

class TaskThreads {
 public:
  // `name` names the threads (15 bytes are kept) and the log line.
  TaskThreads(std::string name, std::chrono::milliseconds stop_wait);
  // Stops as stop() does.
  ~TaskThreads();
  TaskThreads(const TaskThreads&) = delete;
  TaskThreads& operator=(const TaskThreads&) = delete;

  // Runs `task` on a thread of its own. After stop() has begun nothing is started:
  // "runtime is stopping"; a thread that cannot be made gives the system's reason.
  Status start(std::function<void()> task);

  // Runs `action` at the start of stop(), after new tasks are refused: the place to wake tasks
  // blocked in a read or an accept.
  void on_cancel(std::function<void()> action);

  // Refuses new tasks, runs the cancel actions, waits up to the stop wait for the running tasks
  // and joins them. A task's own thread is never waited for. Answers how many were left running.
  size_t stop();

  // Tasks started and not yet ended.
  size_t running() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The TaskThreads of `app` kept under the managed state Owner (a type with a member
// `std::shared_ptr<TaskThreads> tasks`), made on first use and stopped by the runtime in
// `stage`. Once the runtime is stopping, the set made refuses every task.
template <typename Owner>
std::shared_ptr<TaskThreads> runtime_task_threads(const AppHandle& app, StopStage stage,
                                                  const char* name,
                                                  std::chrono::milliseconds stop_wait) {
  if (auto found = app.find<Owner>()) return found->tasks;
  auto made = std::make_shared<Owner>();
  made->tasks = std::make_shared<TaskThreads>(name, stop_wait);
  if (app.manage_once(made)) {
    app.runtime().on_stop(stage, [tasks = made->tasks] { tasks->stop(); });
    // A stop that began before the action was registered would never run it.
    if (app.runtime().stopping()) made->tasks->stop();
    return made->tasks;
  }
  return app.find<Owner>()->tasks;
}

}  // namespace vesperly
