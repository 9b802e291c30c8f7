// The lock-rank check: the table's order is allowed, a reversed pair aborts naming both locks.
#include "base/lock_rank.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

namespace vesperly {
namespace {

TEST(LockRank, the_tables_order_is_allowed_and_a_released_lock_can_be_taken_again) {
  {
    HeldRank writer(LockRank::kDbWriter);
    HeldRank cache(LockRank::kCaptureSettingsCache);
    HeldRank reader(LockRank::kDbReader);
  }
  HeldRank slot(LockRank::kOpenSegmentSlot);
  HeldRank sender(LockRank::kWriteQueueSender);
  HeldRank moved = std::move(sender);
  HeldRank stats(LockRank::kWriteQueueStats);
}

TEST(LockRank, unranked_locks_are_not_checked) {
  HeldRank stats(LockRank::kWriteQueueStats);
  HeldRank leaf(LockRank::kNone);
  HeldRank another(LockRank::kNone);
}

TEST(LockRank, ranks_are_per_thread) {
  HeldRank slot(LockRank::kOpenSegmentSlot);
  std::thread other([] { HeldRank writer(LockRank::kDbWriter); });
  other.join();
}

using LockRankDeathTest = ::testing::Test;

TEST_F(LockRankDeathTest, a_reversed_pair_aborts_naming_both_locks) {
  EXPECT_DEATH(
      {
        HeldRank slot(LockRank::kOpenSegmentSlot);
        HeldRank writer(LockRank::kDbWriter);
      },
      "lock order: taking db_write_lock while holding open_segment_slot");
  EXPECT_DEATH(
      {
        HeldRank writer(LockRank::kDbWriter);
        HeldRank again(LockRank::kDbWriter);
      },
      "lock order: taking db_write_lock while holding db_write_lock");
}

}  // namespace
}  // namespace vesperly
