#include "base/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace vesperly {
namespace {

TEST(GuardedTest, holder_that_unwinds_poisons_the_lock_for_every_later_user) {
  Guarded<int> value(LockRank::kNone, 1);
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
  Guarded<std::vector<int>> list(LockRank::kNone);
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
  GuardedRw<int> cache(LockRank::kNone, 5);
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
  Guarded<int> counter(LockRank::kNone, 0);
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

// The rank check as the guards carry it: built into every build type but Release.
class GuardRankTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if !VESPERLY_LOCK_RANK_CHECKS
    GTEST_SKIP() << "built without VESPERLY_LOCK_RANK_CHECKS";
#endif
  }
  Guarded<int> writer_{LockRank::kDbWriter, 0};
  GuardedRw<int> settings_{LockRank::kCaptureSettingsCache, 0};
  Guarded<int> slot_{LockRank::kOpenSegmentSlot, 0};
};

TEST_F(GuardRankTest, guards_taken_in_table_order_nest_and_give_their_rank_back) {
  {
    auto writer = writer_.lock("writer");
    auto settings = settings_.write("settings");
    auto slot = slot_.lock("slot");
    ASSERT_TRUE(writer.ok() && settings.ok() && slot.ok());
  }
  // A guard moved out of its result still holds the rank, once.
  auto slot = slot_.lock("slot");
  auto moved = std::move(slot).value();
  EXPECT_DEATH({ auto writer = writer_.lock("writer"); },
               "lock order: taking db_write_lock while holding open_segment_slot");
}

TEST_F(GuardRankTest, poisoned_and_released_guards_leave_no_rank_behind) {
  try {
    auto held = slot_.lock("slot");
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(slot_.lock("slot").ok());
  // Had the refused lock kept its rank, this would abort.
  auto writer = writer_.lock("writer");
  EXPECT_TRUE(writer.ok());
}

using GuardRankDeathTest = GuardRankTest;

TEST_F(GuardRankDeathTest, a_reversed_pair_of_guards_aborts_naming_both) {
  EXPECT_DEATH(
      {
        auto slot = slot_.lock("slot");
        auto writer = writer_.lock("writer");
      },
      "lock order: taking db_write_lock while holding open_segment_slot");
  EXPECT_DEATH(
      {
        auto settings = settings_.read("settings");
        auto writer = writer_.lock("writer");
      },
      "lock order: taking db_write_lock while holding settings_cache");
  // A second shared hold of one lock can queue behind a writer: it counts as an inversion.
  EXPECT_DEATH(
      {
        auto first = settings_.read("settings");
        auto second = settings_.read("settings");
      },
      "lock order: taking settings_cache while holding settings_cache");
}

}  // namespace
}  // namespace vesperly
