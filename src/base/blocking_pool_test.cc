#include "base/blocking_pool.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace vesperly {
namespace {

TEST(BlockingPool, runs_the_body_on_another_thread_and_returns_its_result_unchanged) {
  const std::thread::id caller = std::this_thread::get_id();
  auto value = run_blocking<int>([&]() -> Result<int> {
    EXPECT_NE(std::this_thread::get_id(), caller);
    return 42;
  });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 42);

  auto failed = run_blocking<int>([]() -> Result<int> { return Error{"db_write_lock: busy"}; });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "db_write_lock: busy");
}

TEST(BlockingPool, a_task_that_throws_is_reported_as_a_failed_task) {
  auto failed = run_blocking<int>([]() -> Result<int> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "spawn_blocking: boom");
}

}  // namespace
}  // namespace vesperly
