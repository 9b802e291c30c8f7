// Two runtimes in one process: each handle built apart owns its store connections, write queue
// and writer thread, its boot-snapshot marks and its permission cache, and stopping one leaves
// the other writing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/app_handle.h"
#include "store/boot_snapshot_cache.h"
#include "store/database.h"
#include "store/permission_cache.h"
#include "store/settings.h"
#include "store/write_queue.h"
#include "store/write_queue_stats.h"
#include "testing/fake_clock.h"
#include "testing/two_runtimes_test_support.h"
#include "testing/write_queue_wait.h"

namespace vesperly {
namespace {

std::optional<std::string> stored_setting(const AppHandle& app, SettingKey key) {
  auto db = db_read_lock(app);
  EXPECT_TRUE(db.ok()) << db.error();
  if (!db.ok()) return std::nullopt;
  auto value = get_setting_optional_string(**db, key);
  EXPECT_TRUE(value.ok()) << value.error();
  return value.ok() ? *value : std::nullopt;
}

class TwoRuntimes : public test::TwoRuntimesFixture {
 protected:
  void SetUp() override {
    for (const AppHandle* app : {&first, &second}) {
      Status opened = ensure_db_connections(*app);
      ASSERT_TRUE(opened.ok()) << opened.error();
      ASSERT_TRUE(start_write_queue(*app).ok());
    }
  }
};

TEST_F(TwoRuntimes, each_queue_writes_only_into_its_own_store) {
  auto first_dir = app_data_dir(first);
  auto second_dir = app_data_dir(second);
  ASSERT_TRUE(first_dir.ok() && second_dir.ok());
  ASSERT_NE(*first_dir, *second_dir);

  enqueue_write_op(first, SetSetting{SettingKey::kPlan, "first"});
  enqueue_write_op(second, SetSetting{SettingKey::kPlan, "second"});
  enqueue_write_op(second, SetSetting{SettingKey::kLastRecoveryReason, "only second"});
  ASSERT_TRUE(test::flush_write_queue_patiently(first));
  ASSERT_TRUE(test::flush_write_queue_patiently(second));

  EXPECT_EQ(stored_setting(first, SettingKey::kPlan), "first");
  EXPECT_EQ(stored_setting(second, SettingKey::kPlan), "second");
  EXPECT_NE(stored_setting(first, SettingKey::kLastRecoveryReason), "only second");
  EXPECT_EQ(write_queue_stats_snapshot(first).total_flushed, 1u);
  EXPECT_EQ(write_queue_stats_snapshot(second).total_flushed, 2u);
}

TEST_F(TwoRuntimes, stopping_one_leaves_the_other_writing) {
  enqueue_write_op(first, SetSetting{SettingKey::kLastRecoveryReason, "before stop"});
  first.stop();
  EXPECT_EQ(stored_setting(first, SettingKey::kLastRecoveryReason), "before stop")
      << "the stop commits what was queued";

  enqueue_write_op(first, SetSetting{SettingKey::kLastCaptureTickAtMs, "1"});
  enqueue_write_op(second, SetSetting{SettingKey::kLastCaptureTickAtMs, "1"});
  ASSERT_TRUE(test::flush_write_queue_patiently(second));
  EXPECT_EQ(stored_setting(second, SettingKey::kLastCaptureTickAtMs), "1");
  EXPECT_EQ(stored_setting(first, SettingKey::kLastCaptureTickAtMs), std::nullopt);
  EXPECT_FALSE(second.runtime().stopping());
}

TEST_F(TwoRuntimes, snapshot_marks_rebuilders_and_permission_probes_stay_apart) {
  const uint64_t first_generation = boot_snapshot_generation(first);
  const uint64_t second_generation = boot_snapshot_generation(second);
  int first_refreshes = 0;
  install_boot_snapshot_rebuilder(first, {[&](const AppHandle&) {
                                            ++first_refreshes;
                                            return Ok();
                                          },
                                          {}});
  mark_boot_snapshot_dirty(first);
  mark_boot_snapshot_dirty(first);
  EXPECT_EQ(boot_snapshot_generation(first), first_generation + 2);
  EXPECT_EQ(boot_snapshot_generation(second), second_generation);
  ASSERT_TRUE(refresh_boot_snapshot(second).ok());
  EXPECT_EQ(first_refreshes, 0) << "the second handle has no rebuilder";
  ASSERT_TRUE(refresh_boot_snapshot(first).ok());
  EXPECT_EQ(first_refreshes, 1);

  test::FakeClock clock(1'000'000);
  AgentPermissions probed;
  probed.details = {"first"};
  store_permissions(first, probed, clock);
  EXPECT_EQ(cached_permissions(second, clock), std::nullopt);
  store_permissions(second, AgentPermissions{}, clock);
  invalidate_permission_cache(second);
  EXPECT_EQ(cached_permissions(first, clock), probed) << "emptying one cache keeps the other";
}

}  // namespace
}  // namespace vesperly
