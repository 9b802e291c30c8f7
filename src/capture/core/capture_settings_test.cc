#include "capture/core/capture_settings.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "store/schema.h"
#include "store/settings.h"
#include "testing/case_names.h"
#include "testing/fake_clock.h"

namespace vesperly {
namespace {

// A cache over an in-memory store, with a settable clock and a count of reader-lock takes.
class CaptureSettingsCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(init_schema(*opened).ok());
    db = std::make_unique<Guarded<Connection>>(LockRank::kDbReader, std::move(opened).value());
  }

  void set(const std::string& key, const std::string& value) {
    auto conn = db->lock("test");
    ASSERT_TRUE(set_setting_value(**conn, key, value).ok());
  }

  void remove(const std::string& key) {
    auto conn = db->lock("test");
    ASSERT_TRUE((*conn)->exec("DELETE FROM local_settings WHERE key = '" + key + "'").ok());
  }

  CaptureSettings read() {
    auto settings = cache.read(app);
    EXPECT_TRUE(settings.ok()) << settings.error();
    return settings.ok() ? *settings : CaptureSettings{};
  }

  std::unique_ptr<Guarded<Connection>> db;
  test::FakeClock clock{1'000'000};
  int reloads = 0;
  std::string reader_error;
  CaptureSettingsCache cache{clock, [this](const AppHandle&) -> Result<DbGuard> {
                               ++reloads;
                               if (!reader_error.empty()) return Error{reader_error};
                               return db->lock("db_read_lock");
                             }};
  AppHandle app;
};

TEST_F(CaptureSettingsCacheTest, missing_rows_read_as_tracking_on_private_off_deep_context) {
  for (const char* key :
       {"trackingEnabled", "privateMode", "captureLevel", "excludedApps", "excludedDomains"}) {
    remove(key);
  }
  CaptureSettings s = read();
  EXPECT_TRUE(s.tracking_enabled);
  EXPECT_FALSE(s.private_mode);
  EXPECT_EQ(s.capture_level, "deep_context");
  EXPECT_TRUE(s.excluded_apps.empty());
  EXPECT_TRUE(s.excluded_domains.empty());
}

struct StoredCase {
  std::string key;
  std::string value;
  std::function<bool(const CaptureSettings&)> holds;
  const char* label;
};

class StoredSettingsTest : public CaptureSettingsCacheTest,
                           public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredSettingsTest, reads_the_stored_text) {
  set(GetParam().key, GetParam().value);
  EXPECT_TRUE(GetParam().holds(read())) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Values, StoredSettingsTest,
    ::testing::Values(
        StoredCase{"captureLevel", "full",
                   [](const CaptureSettings& s) { return s.capture_level == "deep_context"; },
                   "full is deep_context"},
        StoredCase{"captureLevel", "DEEP_CONTEXT",
                   [](const CaptureSettings& s) { return s.capture_level == "domain_only"; },
                   "capitals read as domain_only"},
        StoredCase{"captureLevel", "app_only",
                   [](const CaptureSettings& s) { return s.capture_level == "app_only"; },
                   "canonical name kept"},
        StoredCase{"trackingEnabled", "TRUE",
                   [](const CaptureSettings& s) { return !s.tracking_enabled; }, "TRUE is off"},
        StoredCase{"trackingEnabled", "1",
                   [](const CaptureSettings& s) { return s.tracking_enabled; }, "1 is on"},
        StoredCase{"trackingEnabled", "yes",
                   [](const CaptureSettings& s) { return s.tracking_enabled; }, "yes is on"},
        StoredCase{"privateMode", "true", [](const CaptureSettings& s) { return s.private_mode; },
                   "private on"},
        StoredCase{"excludedDomains",
                   R"(["https://www.Example.com/path","EXAMPLE.com.","",42,"ok.test"])",
                   [](const CaptureSettings& s) {
                     return s.excluded_domains ==
                            std::vector<std::string>{"example.com", "example.com", "ok.test"};
                   },
                   "domains normalised, empty dropped, stray value skipped"},
        StoredCase{"excludedApps", R"({"not":"a list"})",
                   [](const CaptureSettings& s) { return s.excluded_apps.empty(); },
                   "not an array is empty"}),
    [](const auto& info) { return test::case_name(info.param.label); });

TEST_F(CaptureSettingsCacheTest, seventy_domains_keep_the_first_64) {
  std::string list = "[";
  for (int i = 0; i < 70; ++i)
    list += (i ? "," : "") + std::string("\"d") + std::to_string(i) + ".test\"";
  set("excludedDomains", list + "]");
  auto s = read();
  ASSERT_EQ(s.excluded_domains.size(), 64u);
  EXPECT_EQ(s.excluded_domains.back(), "d63.test");
}

TEST_F(CaptureSettingsCacheTest, one_load_serves_4999_ms_and_a_read_at_5000_reloads) {
  read();
  set("privateMode", "true");
  clock.advance_ms(4'999);
  EXPECT_FALSE(read().private_mode);
  EXPECT_EQ(reloads, 1);
  clock.advance_ms(1);
  EXPECT_TRUE(read().private_mode);
  EXPECT_EQ(reloads, 2);
}

TEST_F(CaptureSettingsCacheTest, a_load_time_in_the_future_counts_as_fresh) {
  read();
  clock.set_now_ms(clock.now_ms() - 60'000);
  read();
  EXPECT_EQ(reloads, 1);
}

TEST_F(CaptureSettingsCacheTest, clearing_makes_the_next_read_reload_at_once) {
  read();
  set("captureLevel", "app_only");
  cache.clear();
  EXPECT_EQ(read().capture_level, "app_only");
  EXPECT_EQ(reloads, 2);
}

TEST_F(CaptureSettingsCacheTest, failed_reload_is_returned_and_the_stale_entry_kept_unserved) {
  read();
  clock.advance_ms(5'000);
  reader_error = "DB read connection not initialized";
  EXPECT_EQ(cache.read(app).error(), "DB read connection not initialized");
  auto entry = cache.peek();
  ASSERT_TRUE(entry.ok() && entry->has_value());
  EXPECT_EQ((*entry)->loaded_at_ms, 1'000'000);
  reader_error.clear();
  read();
  EXPECT_EQ(reloads, 3);
}

TEST_F(CaptureSettingsCacheTest, settings_read_error_passes_up_and_nothing_is_cached) {
  {
    auto conn = db->lock("test");
    ASSERT_TRUE((*conn)->exec("DROP TABLE local_settings").ok());
  }
  EXPECT_EQ(cache.read(app).error(),
            "get_setting_string prepare trackingEnabled: no such table: local_settings");
  EXPECT_FALSE(cache.peek()->has_value());
}

TEST_F(CaptureSettingsCacheTest, a_reload_that_failed_inside_poisons_the_cache_for_good) {
  CaptureSettingsCache poisoned{clock, [](const AppHandle&) -> Result<DbGuard> {
                                  throw std::runtime_error("reader blew up");
                                }};
  EXPECT_THROW((void)poisoned.read(app), std::runtime_error);
  EXPECT_EQ(poisoned.read(app).error(),
            "settings_cache read: poisoned lock: another task failed inside");
  poisoned.clear();  // left alone, and no failure
  EXPECT_EQ(poisoned.peek().error(),
            "settings_cache read: poisoned lock: another task failed inside");
}

TEST_F(CaptureSettingsCacheTest, callers_arriving_together_share_one_reload) {
  std::vector<std::thread> readers;
  for (int i = 0; i < 8; ++i) readers.emplace_back([this] { (void)cache.read(app); });
  for (auto& t : readers) t.join();
  EXPECT_EQ(reloads, 1);
}

}  // namespace
}  // namespace vesperly
