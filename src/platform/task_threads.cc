#include "platform/task_threads.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vesperly {

struct TaskThreads::State {
  std::string name;
  std::chrono::milliseconds stop_wait;

  // Guards everything below; never held while a task or a cancel action runs or a thread joins.
  std::mutex mutex;
  std::condition_variable ended;
  bool stopping = false;
  uint64_t next_id = 0;
  std::map<uint64_t, std::thread> running;
  // Threads whose task has ended, waiting to be joined.
  std::vector<std::thread> finished;
  std::vector<std::function<void()>> cancels;
};

namespace {

void join_all(std::vector<std::thread>& threads) {
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace

TaskThreads::TaskThreads(std::string name, std::chrono::milliseconds stop_wait)
    : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  state_->stop_wait = stop_wait;
}

TaskThreads::~TaskThreads() { stop(); }

Status TaskThreads::start(std::function<void()> task) {
  std::vector<std::thread> reaped;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopping) return Error{"runtime is stopping"};
    reaped.swap(state_->finished);
    const uint64_t id = state_->next_id++;
    try {
      // Made under the lock, so the thread's own bookkeeping at its end finds its entry.
      std::thread thread([state = state_, id, task = std::move(task)]() mutable {
        std::string name = state->name.substr(0, 15);
        pthread_setname_np(pthread_self(), name.c_str());
        try {
          task();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "[%s] task failed: %s\n", state->name.c_str(), e.what());
        } catch (...) {
          std::fprintf(stderr, "[%s] task failed\n", state->name.c_str());
        }
        // What the task holds goes before the lock is taken: it may be the last handle of the
        // runtime, whose stop takes this lock.
        task = nullptr;
        std::lock_guard<std::mutex> lock(state->mutex);
        if (auto it = state->running.find(id); it != state->running.end()) {
          state->finished.push_back(std::move(it->second));
          state->running.erase(it);
        }
        state->ended.notify_all();
      });
      state_->running.emplace(id, std::move(thread));
    } catch (const std::system_error& e) {
      join_all(reaped);
      return Error{e.what()};
    }
  }
  join_all(reaped);
  return Ok();
}

void TaskThreads::on_cancel(std::function<void()> action) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->stopping) {
      state_->cancels.push_back(std::move(action));
      return;
    }
  }
  action();
}

size_t TaskThreads::stop() {
  std::vector<std::function<void()>> cancels;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    cancels.swap(state_->cancels);
  }
  for (auto& cancel : cancels) cancel();

  const std::thread::id self = std::this_thread::get_id();
  std::vector<std::thread> done;
  std::vector<std::thread> left;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->ended.wait_for(lock, state_->stop_wait, [&] {
      for (const auto& [id, thread] : state_->running) {
        if (thread.get_id() != self) return false;
      }
      return true;
    });
    done.swap(state_->finished);
    for (auto& [id, thread] : state_->running) left.push_back(std::move(thread));
    state_->running.clear();
  }
  join_all(done);
  size_t abandoned = 0;
  for (std::thread& thread : left) {
    // A task that stops its own set is on its way out; it cannot wait for itself. Any other is
    // past the wait: the exit goes on without it.
    if (thread.get_id() != self) ++abandoned;
    thread.detach();
  }
  if (abandoned > 0) {
    std::fprintf(stderr, "[%s] %zu task(s) still running after %lld ms; left to end on their own\n",
                 state_->name.c_str(), abandoned,
                 static_cast<long long>(state_->stop_wait.count()));
  }
  return abandoned;
}

size_t TaskThreads::running() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->running.size();
}

}  // namespace vesperly
