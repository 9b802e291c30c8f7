#include "shell/single_instance.h"

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "testing/temp_home.h"

namespace vesperly {
namespace {

TEST(SingleInstance, a_second_launch_hands_its_arguments_to_the_first) {
  test::TempHome home;
  const auto folder = home.home() / "instance";
  auto first = acquire_single_instance(folder, {{"/bin/v"}, "/"});
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_NE(first->primary, nullptr);

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<ForwardedLaunch> seen;
  ASSERT_TRUE(first->primary
                  ->listen([&](ForwardedLaunch launch) {
                    std::lock_guard<std::mutex> lock(mutex);
                    seen.push_back(std::move(launch));
                    arrived.notify_all();
                  })
                  .ok());

  auto second = acquire_single_instance(
      folder, {{"/bin/v", "vesperly-desktop://auth-complete?sessionId=s&secret=x"}, "/tmp"});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->primary, nullptr);
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !seen.empty(); }));
  EXPECT_EQ(seen[0].args, (std::vector<std::string>{
                              "/bin/v", "vesperly-desktop://auth-complete?sessionId=s&secret=x"}));
  EXPECT_EQ(seen[0].cwd, "/tmp");
}

TEST(SingleInstance, a_held_lock_with_nobody_listening_is_an_error_not_a_second_instance) {
  test::TempHome home;
  const auto folder = home.home() / "instance";
  auto first = acquire_single_instance(folder, {{"/bin/v"}, "/"});
  ASSERT_TRUE(first.ok());
  auto second = acquire_single_instance(folder, {{"/bin/v"}, "/"});
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().find("does not answer"), std::string::npos);
}

TEST(SingleInstance, the_lock_is_free_again_once_the_first_is_gone) {
  test::TempHome home;
  const auto folder = home.home() / "instance";
  {
    auto first = acquire_single_instance(folder, {{"/bin/v"}, "/"});
    ASSERT_TRUE(first.ok());
  }
  auto again = acquire_single_instance(folder, {{"/bin/v"}, "/"});
  ASSERT_TRUE(again.ok());
  EXPECT_NE(again->primary, nullptr);
}

}  // namespace
}  // namespace vesperly
