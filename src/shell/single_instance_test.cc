#include "shell/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include <gtest/gtest.h>

#include "testing/temp_home.h"

namespace vesperly {
namespace {

TEST(SingleInstance, a_second_launch_hands_its_arguments_to_the_first) {
  test::TempHome home;
  AppHandle app;
  const auto folder = home.home() / "instance";
  auto first = acquire_single_instance(folder, {{"/bin/v"}, "/"});
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_NE(first->primary, nullptr);

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<ForwardedLaunch> seen;
  ASSERT_TRUE(first->primary
                  ->listen(app,
                           [&](ForwardedLaunch launch) {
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
  lock.unlock();
  app.stop();
}

// A client that connects and never finishes its line holds the listener in its read; the
// runtime's stop must still end and join it, and a stop that finds it in accept the same.
TEST(SingleInstance, the_runtime_stop_joins_the_listener_blocked_in_accept_or_in_a_read) {
  for (const bool client_mid_line : {false, true}) {
    SCOPED_TRACE(client_mid_line ? "in a read" : "in accept");
    test::TempHome home;
    AppHandle app;
    const auto folder = home.home() / "instance";
    auto first = acquire_single_instance(folder, {{"/bin/v"}, "/"});
    ASSERT_TRUE(first.ok()) << first.error();
    int launches = 0;
    ASSERT_TRUE(first->primary->listen(app, [&](ForwardedLaunch) { ++launches; }).ok());

    int client = -1;
    if (client_mid_line) {
      client = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      const std::string path = (folder / "instance.sock").string();
      std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
      ASSERT_GT(::send(client, "{\"args\":", 8, 0), 0);
    }
    app.stop();  // returns only once the listener is joined
    if (client >= 0) {
      char c;
      EXPECT_LE(::read(client, &c, 1), 0) << "the half-read launch is closed, not answered";
      ::close(client);
    }
    EXPECT_EQ(launches, 0);
  }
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
