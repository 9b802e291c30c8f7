#include "base/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace vesperly {
namespace {

TEST(GuardedTest, holder_that_unwinds_poisons_the_lock_for_every_later_user) {
  Guarded<int> value(1);
  try {
    auto held = value.lock("counter");
    ASSERT_TRUE(held.ok());
    **held = 2;
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(value.poisoned());
  EXPECT_EQ(value.lock("counter").error(), "counter: poisoned lock: another task failed inside");
  EXPECT_EQ(value.lock("other step").error(),
            "other step: poisoned lock: another task failed inside");
}

TEST(GuardedTest, normal_release_and_moved_guards_do_not_poison) {
  Guarded<std::vector<int>> list;
  {
    auto held = list.lock("list");
    ASSERT_TRUE(held.ok());
    auto moved = std::move(held).value();
    moved->push_back(7);
  }
  auto again = list.lock("list");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->size(), 1u);
  EXPECT_FALSE(list.poisoned());
}

TEST(GuardedTest, rw_lock_poisons_from_a_writer_and_serves_many_readers) {
  GuardedRw<int> cache(5);
  {
    auto a = cache.read("cache read");
    auto b = cache.read("cache read");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(**a + **b, 10);
  }
  std::thread failing([&] {
    try {
      auto w = cache.write("cache write");
      throw std::logic_error("inside");
    } catch (const std::logic_error&) {
    }
  });
  failing.join();
  EXPECT_EQ(cache.read("settings_cache read").error(),
            "settings_cache read: poisoned lock: another task failed inside");
  EXPECT_EQ(cache.write("settings_cache write").error(),
            "settings_cache write: poisoned lock: another task failed inside");
}

TEST(GuardedTest, holders_are_serialised) {
  Guarded<int> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        auto held = counter.lock("counter");
        ++**held;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(**counter.lock("counter"), 4000);
}

}  // namespace
}  // namespace vesperly
