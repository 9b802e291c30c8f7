// Test fixture of the shell's core: a fresh store in a temporary home (tracking switched off, so
// no capture runs unless a test asks), the managed states of an interactive or agent start, and
// the fake platform installed on the app handle.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "testing/segment_store_test_support.h"
#include "capture/supervisor/supervisor_control.h"
#include "shell/entry.h"
#include "testing/fake_platform_test_support.h"
#include "shell/shell_context.h"
#include "store/settings.h"
#include "testing/write_queue_wait.h"

namespace vesperly::test {

class ShellTest : public SegmentStoreTest {
 protected:
  void SetUp() override {
    SegmentStoreTest::SetUp();
    set_setting("trackingEnabled", "false");
    register_managed_states(app, background());
    install_shell_platform(app, platform);
  }
  void TearDown() override {
    (void)pause_capture_supervisor(app, CapturePausedReason::Stopped, std::nullopt);
    SegmentStoreTest::TearDown();
  }
  virtual bool background() const { return false; }

  void set_setting(const std::string& key, const std::string& value) {
    auto db = db_write_lock(app);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(set_setting_value(**db, key, value).ok());
  }
  std::string setting(const std::string& key) {
    if (!test::flush_write_queue_patiently(app)) return "<the write queue did not drain>";
    auto db = db_write_lock(app);
    if (!db.ok()) return db.error();
    return get_setting_string(**db, key, "<none>").value_or("<error>");
  }

  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
};

}  // namespace vesperly::test
