#include "capture/supervisor/capture_settings_update.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "capture/core/capture_settings.h"
#include "capture/supervisor/supervisor_control.h"
#include "store/boot_snapshot_cache.h"
#include "store/database.h"
#include "store/settings.h"
#include "testing/store_sql.h"
#include "testing/supervisor_test_support.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using test::FakeCapture;

class SettingsUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.env().read_settings = read_capture_settings;  // the stored settings decide
    fake_.hold_sleepers();
    // Every write of a setting, in the order it happened.
    exec(
        "CREATE TABLE written(seq INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT);"
        "CREATE TRIGGER log_insert AFTER INSERT ON local_settings "
        "BEGIN INSERT INTO written(key) VALUES(new.key); END;"
        "CREATE TRIGGER log_update AFTER UPDATE ON local_settings "
        "BEGIN INSERT INTO written(key) VALUES(new.key); END;");
  }
  void TearDown() override {
    ASSERT_TRUE(pause_capture_supervisor(app_, CapturePausedReason::Stopped, std::nullopt).ok());
  }

  void exec(const std::string& sql) { vesperly::test::exec_sql(app_, sql); }
  std::string setting(const std::string& key) {
    auto db = db_write_lock(app_);
    return *get_setting_string(**db, key, "<none>");
  }
  std::vector<std::string> written() {
    std::vector<std::string> keys;
    auto db = db_write_lock(app_);
    auto stmt = (*db)->prepare("SELECT key FROM written ORDER BY seq");
    while (stmt.ok() && *stmt->step()) keys.push_back(stmt->column_text(0));
    return keys;
  }
  std::vector<std::string> flushes() {
    std::vector<std::string> out;
    for (const auto& note : fake_.notes()) {
      if (note.rfind("flush_open_segment", 0) == 0) out.push_back(note);
    }
    return out;
  }

  test::TempHome home_;
  AppHandle app_;
  FakeCapture fake_{app_};
};

TEST_F(SettingsUpdate, writes_the_given_members_in_order_in_their_canonical_form) {
  const uint64_t generation = boot_snapshot_generation(app_);
  CaptureSettingsInput input;
  input.plan = "";
  input.excluded_domains = std::vector<std::string>{"https://www.Example.com/path", ""};
  input.excluded_apps = std::vector<std::string>{"  Slack \t", "", "   "};
  input.capture_level = "full";
  input.private_mode = false;
  input.tracking_enabled = true;

  auto applied = apply_capture_settings(app_, input);
  ASSERT_TRUE(applied.ok()) << applied.error();
  EXPECT_EQ(written(), (std::vector<std::string>{"trackingEnabled", "privateMode", "captureLevel",
                                                 "excludedApps", "excludedDomains", "plan"}));
  EXPECT_EQ(setting("trackingEnabled"), "true");
  EXPECT_EQ(setting("privateMode"), "false");
  EXPECT_EQ(setting("captureLevel"), "deep_context");
  EXPECT_EQ(setting("excludedApps"), R"(["Slack"])");
  EXPECT_EQ(setting("excludedDomains"), R"(["example.com"])");
  EXPECT_EQ(setting("plan"), "");
  EXPECT_GT(boot_snapshot_generation(app_), generation);
  EXPECT_TRUE(applied->running);
  EXPECT_TRUE(flushes().empty());
}

TEST_F(SettingsUpdate, the_next_settings_read_sees_the_change_at_once) {
  ASSERT_TRUE(read_capture_settings(app_)->tracking_enabled);  // cached
  CaptureSettingsInput input;
  input.tracking_enabled = false;
  input.capture_level = "app_only";
  ASSERT_TRUE(apply_capture_settings(app_, input).ok());
  auto settings = read_capture_settings(app_);
  ASSERT_TRUE(settings.ok());
  EXPECT_FALSE(settings->tracking_enabled);
  EXPECT_EQ(settings->capture_level, "app_only");
}

struct ReconcileCase {
  std::string name;
  std::optional<bool> tracking;
  std::optional<bool> private_mode;
  bool stored_tracking;                       // the stored value before the update
  std::optional<CapturePausedReason> paused;  // none: running
  std::vector<std::string> flushes;
};

void PrintTo(const ReconcileCase& c, std::ostream* os) { *os << c.name; }

class SettingsReconcile : public SettingsUpdate,
                          public ::testing::WithParamInterface<ReconcileCase> {};

TEST_P(SettingsReconcile, leads_to_the_paused_reason_and_flush_the_settings_say) {
  const ReconcileCase& c = GetParam();
  exec(std::string("UPDATE local_settings SET value = '") + (c.stored_tracking ? "true" : "false") +
       "' WHERE key = 'trackingEnabled'");
  CaptureSettingsInput input;
  input.tracking_enabled = c.tracking;
  input.private_mode = c.private_mode;
  input.capture_level = "full";
  auto applied = apply_capture_settings(app_, input);
  ASSERT_TRUE(applied.ok()) << applied.error();
  EXPECT_EQ(applied->running, !c.paused);
  EXPECT_EQ(applied->paused_reason, c.paused);
  EXPECT_EQ(flushes(), c.flushes);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SettingsReconcile,
    ::testing::Values(
        ReconcileCase{"private_and_tracking_off",
                      false,
                      true,
                      true,
                      CapturePausedReason::TrackingDisabled,
                      {"flush_open_segment private_mode"}},
        ReconcileCase{"tracking_off",
                      false,
                      std::nullopt,
                      true,
                      CapturePausedReason::TrackingDisabled,
                      {"flush_open_segment tracking_disabled"}},
        ReconcileCase{"private_on",
                      std::nullopt,
                      true,
                      true,
                      CapturePausedReason::PrivateMode,
                      {"flush_open_segment private_mode"}},
        ReconcileCase{"level_only_stored_off",
                      std::nullopt,
                      std::nullopt,
                      false,
                      CapturePausedReason::TrackingDisabled,
                      {}},
        ReconcileCase{"level_only_stored_on", std::nullopt, std::nullopt, true, std::nullopt, {}},
        ReconcileCase{"private_off_again", true, false, false, std::nullopt, {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(SettingsUpdate, a_list_that_cannot_be_written_changes_no_setting) {
  exec("UPDATE local_settings SET value = '[\"Private\"]' WHERE key = 'excludedApps'");
  CaptureSettingsInput input;
  input.tracking_enabled = false;
  input.excluded_apps = std::vector<std::string>{"Slack", "bad \xff name"};
  auto applied = apply_capture_settings(app_, input);
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().rfind("update_capture_settings excludedApps: ", 0), 0u)
      << applied.error();
  EXPECT_EQ(setting("excludedApps"), R"(["Private"])");
  EXPECT_EQ(setting("trackingEnabled"), "true");
  EXPECT_TRUE(fake_.notes().empty());  // not reconciled
}

TEST_F(SettingsUpdate, a_failing_write_undoes_the_writes_before_it) {
  exec(
      "CREATE TRIGGER refuse_plan BEFORE INSERT ON local_settings WHEN new.key = 'plan' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  CaptureSettingsInput input;
  input.private_mode = true;
  input.plan = "pro";
  auto applied = apply_capture_settings(app_, input);
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error(), "set_setting_value plan: refused");
  EXPECT_EQ(setting("privateMode"), "false");
  EXPECT_TRUE(written().empty());
  EXPECT_TRUE(fake_.notes().empty());
}

TEST(ExcludedApps, trimmed_without_empty_entries_and_at_most_64) {
  EXPECT_EQ(normalize_excluded_apps({" Slack ", "", " \xe2\x80\x83 ", "\xe2\x80\x83Zoom"}),
            (std::vector<std::string>{"Slack", "Zoom"}));
  std::vector<std::string> many;
  for (int i = 0; i < 70; ++i) many.push_back("App " + std::to_string(i));
  auto kept = normalize_excluded_apps(many);
  ASSERT_EQ(kept.size(), 64u);
  EXPECT_EQ(kept.back(), "App 63");
}

TEST(SettingsFlushReason, private_mode_wins_over_tracking) {
  CaptureSettingsInput input;
  EXPECT_EQ(settings_flush_reason(input), std::nullopt);
  input.tracking_enabled = true;
  input.private_mode = false;
  EXPECT_EQ(settings_flush_reason(input), std::nullopt);
  input.tracking_enabled = false;
  EXPECT_EQ(settings_flush_reason(input), FlushReason::kTrackingDisabled);
  input.private_mode = true;
  EXPECT_EQ(settings_flush_reason(input), FlushReason::kPrivateMode);
}

}  // namespace
}  // namespace vesperly
