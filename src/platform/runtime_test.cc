#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_handle.h"

namespace vesperly {
namespace {

using namespace std::chrono_literals;

// What ran during a stop, in order, from any thread.
class Journal {
 public:
  void note(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

// A thread of `stage` that sleeps until the stop wakes it, then notes its name.
void spawn_sleeper(Runtime& runtime, StopStage stage, const std::string& name, Journal& journal) {
  Status spawned = runtime.spawn(stage, name, [&runtime, &journal, name] {
    while (runtime.sleep_for(10s)) {
    }
    journal.note(name + " ended");
  });
  ASSERT_TRUE(spawned.ok()) << spawned.error();
}

TEST(Runtime, stop_ends_the_stages_in_order_each_after_its_own_actions) {
  Journal journal;
  Runtime runtime;
  // Registered out of order: the stage decides, not the order of registration.
  runtime.on_stop(StopStage::kWriteQueue, [&] { journal.note("write queue action"); });
  spawn_sleeper(runtime, StopStage::kWriteQueue, "writer", journal);
  spawn_sleeper(runtime, StopStage::kBridgeAndViews, "bridge", journal);
  runtime.on_stop(StopStage::kBridgeAndViews, [&] { journal.note("bridge action"); });
  runtime.on_stop(StopStage::kCapture, [&] { journal.note("capture action"); });
  spawn_sleeper(runtime, StopStage::kCapture, "capture", journal);

  runtime.stop();

  // Each sleeper wakes at the start of the stop, so a thread's line may come before the actions
  // of an earlier stage; what the order pins is that every stage's threads are joined before
  // the next stage's actions run.
  std::vector<std::string> entries = journal.entries();
  ASSERT_EQ(entries.size(), 6u);
  auto at = [&](const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) - entries.begin();
  };
  EXPECT_LT(at("capture action"), at("bridge action"));
  EXPECT_LT(at("capture ended"), at("bridge action"));
  EXPECT_LT(at("bridge action"), at("write queue action"));
  EXPECT_LT(at("bridge ended"), at("write queue action"));
}

TEST(Runtime, a_stopped_runtime_starts_nothing_and_a_second_stop_is_harmless) {
  Runtime runtime;
  EXPECT_FALSE(runtime.stopping());
  runtime.stop();
  EXPECT_TRUE(runtime.stopping());
  std::atomic<bool> ran{false};
  Status late = runtime.spawn(StopStage::kCapture, "late", [&] { ran = true; });
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "runtime is stopping");
  runtime.on_stop(StopStage::kCapture, [&] { ran = true; });
  runtime.stop();
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(runtime.sleep_for(10s)) << "a sleep after the stop does not wait";
}

TEST(Runtime, sleep_for_runs_its_time_out_while_no_stop_comes) {
  Runtime runtime;
  EXPECT_TRUE(runtime.sleep_for(1ms));
}

TEST(Runtime, a_thread_that_holds_the_last_handle_lets_the_runtime_go_without_joining_itself) {
  std::atomic<bool> done{false};
  {
    AppHandle app;
    ASSERT_TRUE(app.runtime()
                    .spawn(StopStage::kCapture, "holder",
                           [copy = app, &done]() mutable {
                             std::this_thread::sleep_for(20ms);
                             copy = AppHandle();  // the runtime dies here, on its own thread
                             done = true;
                           })
                    .ok());
  }
  for (int i = 0; i < 500 && !done.load(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(done.load());
}

TEST(AppHandle, copies_share_one_runtime_and_handles_built_apart_share_nothing) {
  struct Counter {
    int value = 0;
  };
  AppHandle first;
  AppHandle copy = first;
  AppHandle other;
  first.managed<Counter>()->value = 7;
  EXPECT_EQ(copy.managed<Counter>()->value, 7);
  EXPECT_EQ(&copy.runtime(), &first.runtime());
  EXPECT_EQ(other.find<Counter>(), nullptr);
  EXPECT_NE(&other.runtime(), &first.runtime());
  first.stop();
  EXPECT_TRUE(copy.runtime().stopping());
  EXPECT_FALSE(other.runtime().stopping());
}

TEST(Runtime, a_part_first_made_after_the_seal_is_named_as_a_late_part) {
  struct Installed {
    int value = 0;
  };
  struct MadeBeforeTheSeal {};
  struct MadeAfterTheSeal {};
  AppHandle app;
  app.install_part<Installed>();
  app.managed<Installed>()->value = 3;
  app.install_part<Installed>();  // a second install keeps the part there is
  (void)app.managed<MadeBeforeTheSeal>();
  app.runtime().seal_parts();
  EXPECT_EQ(app.managed<Installed>()->value, 3);
  (void)app.managed<MadeBeforeTheSeal>();
  EXPECT_TRUE(app.runtime().late_parts().empty());
  (void)app.managed<MadeAfterTheSeal>();
  (void)app.managed<MadeAfterTheSeal>();
  const std::vector<std::string> late = app.runtime().late_parts();
  ASSERT_EQ(late.size(), 1u);
  EXPECT_NE(late[0].find("MadeAfterTheSeal"), std::string::npos) << late[0];
}

}  // namespace
}  // namespace vesperly
