#include "platform/task_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace vesperly {
namespace {

using namespace std::chrono_literals;

// A gate a task waits at until it is opened (or the test lets go).
class Gate {
 public:
  void open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

TEST(TaskThreads, finished_tasks_are_joined_and_stop_refuses_later_ones) {
  TaskThreads tasks("test-task", 1s);
  std::atomic<int> ran{0};
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(tasks.start([&] { ++ran; }).ok());
  for (int i = 0; i < 500 && tasks.running() > 0; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(tasks.running(), 0u);
  EXPECT_EQ(tasks.stop(), 0u);
  EXPECT_EQ(ran.load(), 20);
  Status late = tasks.start([&] { ++ran; });
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "runtime is stopping");
  EXPECT_EQ(ran.load(), 20);
}

// The cancel action is what wakes a task blocked on something only the stop can end (a socket
// read); stop() returns only once that task has ended.
TEST(TaskThreads, stop_runs_the_cancel_actions_then_joins_the_woken_tasks) {
  TaskThreads tasks("test-task", 10s);
  auto gate = std::make_shared<Gate>();
  std::atomic<bool> ended{false};
  tasks.on_cancel([gate] { gate->open(); });
  ASSERT_TRUE(tasks
                  .start([gate, &ended] {
                    gate->wait(60s);
                    std::this_thread::sleep_for(20ms);  // still busy after the wake
                    ended = true;
                  })
                  .ok());
  EXPECT_EQ(tasks.stop(), 0u);
  EXPECT_TRUE(ended.load()) << "stop returned before the task ended";
  EXPECT_EQ(tasks.running(), 0u);

  bool ran_late = false;
  tasks.on_cancel([&] { ran_late = true; });
  EXPECT_TRUE(ran_late) << "a cancel action registered after the stop runs at once";
}

TEST(TaskThreads, a_hung_task_is_left_after_the_wait_and_the_stop_goes_on) {
  auto gate = std::make_shared<Gate>();
  {
    TaskThreads tasks("test-task", 50ms);
    ASSERT_TRUE(tasks.start([gate] { gate->wait(10s); }).ok());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(tasks.stop(), 1u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[test-task] 1 task(s) still running after 50 ms; left to end on their own\n");
  }
  gate->open();  // the task outlives its set and still ends cleanly
}

// The last handle of a runtime may be let go on one of its own task threads: the runtime's stop
// then runs there and must not wait for the thread it runs on.
TEST(TaskThreads, a_task_that_lets_the_last_handle_go_ends_without_waiting_for_itself) {
  struct Owner {
    std::shared_ptr<TaskThreads> tasks;
  };
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  {
    AppHandle app;
    auto tasks = runtime_task_threads<Owner>(app, StopStage::kBridgeAndViews, "test-task", 10s);
    ASSERT_TRUE(tasks
                    ->start([copy = app, &done]() mutable {
                      std::this_thread::sleep_for(20ms);
                      copy = AppHandle();  // the runtime and the set go here
                      done.set_value();
                    })
                    .ok());
  }
  EXPECT_EQ(finished.wait_for(5s), std::future_status::ready);
}

TEST(TaskThreads, the_runtime_owns_one_set_per_owner_and_its_stop_stops_it) {
  struct Owner {
    std::shared_ptr<TaskThreads> tasks;
  };
  AppHandle app;
  AppHandle other;
  auto tasks = runtime_task_threads<Owner>(app, StopStage::kBridgeAndViews, "test-task", 1s);
  EXPECT_EQ(runtime_task_threads<Owner>(app, StopStage::kBridgeAndViews, "test-task", 1s), tasks);
  EXPECT_NE(runtime_task_threads<Owner>(other, StopStage::kBridgeAndViews, "test-task", 1s), tasks);
  app.stop();
  EXPECT_FALSE(tasks->start([] {}).ok());
  EXPECT_FALSE(
      runtime_task_threads<Owner>(AppHandle(app), StopStage::kBridgeAndViews, "test-task", 1s)
          ->start([] {})
          .ok());
  EXPECT_TRUE(runtime_task_threads<Owner>(other, StopStage::kBridgeAndViews, "test-task", 1s)
                  ->start([] {})
                  .ok());
  other.stop();
  // A set first asked for after the stop refuses from the start.
  struct Late {
    std::shared_ptr<TaskThreads> tasks;
  };
  EXPECT_FALSE(runtime_task_threads<Late>(app, StopStage::kBridgeAndViews, "test-task", 1s)
                   ->start([] {})
                   .ok());
}

}  // namespace
}  // namespace vesperly
