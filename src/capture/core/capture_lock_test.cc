#include "capture/core/capture_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "store/database.h"
#include "store/file_lock.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

TEST(CaptureLockTest, second_capturer_of_one_store_is_refused_and_the_holder_keeps_it) {
  test::TempHome home;
  AppHandle app;
  ASSERT_TRUE(hold_capture_lock(app).ok());
  ASSERT_TRUE(hold_capture_lock(app).ok());  // the supervisor restarting in the same process

  const auto file = home.app_data_dir() / kCaptureLockFileName;
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Another process's lock looks the same as another handle's: flock locks each open file.
  AppHandle other_process;
  auto refused = hold_capture_lock(other_process);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "capture_lock: another Vesperly process is already capturing into " +
                                 home.app_data_dir().string() + "; quit it first");
}

}  // namespace
}  // namespace vesperly
