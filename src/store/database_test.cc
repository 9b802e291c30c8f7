// The store at start and after: the first start makes an encrypted store with its schema, later
// ones change nothing, a plaintext store stays so; the files' permissions, concurrent starts, the
// reader and writer connections, and the schema's own errors.
#include "store/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "platform/command_runner.h"
#include "store/schema.h"
#include "testing/database_test_support.h"
#include "testing/temp_home.h"
#include "platform/own_program.h"

namespace vesperly {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using test::DatabaseTest;

TEST_F(DatabaseTest, first_start_creates_an_encrypted_store_with_schema_and_defaults) {
  DbConnections cells;
  ASSERT_TRUE(cells.ensure(app_).ok());

  auto passphrase = keychain_passphrase();
  ASSERT_TRUE(passphrase.has_value());
  EXPECT_TRUE(std::regex_match(*passphrase, std::regex("[0-9a-f]{64}"))) << *passphrase;
  EXPECT_NE(file_head(16), std::string("SQLite format 3\0", 16));

  auto db = cells.read_lock(app_);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(strings(**db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> "
                          "'sqlite_sequence' ORDER BY name"),
            (std::vector<std::string>{"activity_blocks_local", "desktop_boot_snapshot",
                                      "destination_registry", "device_gaps", "evidence_graph",
                                      "icon_cache", "local_mapping_rules", "local_settings",
                                      "local_workstream_links", "merge_log",
                                      "open_activity_segment", "raw_samples", "sync_logs"}));
  EXPECT_EQ(
      strings(**db,
              "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE "
              "'idx_%' ORDER BY name"),
      (std::vector<std::string>{
          "idx_blocks_pending_app_domain", "idx_blocks_started_app", "idx_blocks_started_at",
          "idx_blocks_synced", "idx_device_gaps_started", "idx_eg_context", "idx_eg_destination"}));
  EXPECT_EQ(strings(**db, "SELECT key || '=' || value FROM local_settings WHERE key <> "
                          "'deviceId' ORDER BY key"),
            (std::vector<std::string>{"captureLevel=deep_context", "excludedApps=[]",
                                      "excludedDomains=[]", "lastProcessEndedCleanly=true",
                                      "lastRecoveryReason=none", "privateMode=false",
                                      "trackingEnabled=true"}));
  auto device = strings(**db, "SELECT value FROM local_settings WHERE key = 'deviceId'");
  ASSERT_EQ(device.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(device[0], m, std::regex("device_([0-9]+)_([0-9]+)")));
  EXPECT_LT(std::stoi(m[2]), 9973);
  EXPECT_EQ(strings(**db, "SELECT name FROM pragma_table_info('activity_blocks_local') "
                          "WHERE cid >= 19 ORDER BY cid"),
            (std::vector<std::string>{"icon_url", "local_classification", "ended_by",
                                      "meeting_overlay_json", "workflow_class",
                                      "workflow_classifier_version", "meeting_overlay_version",
                                      "reprocessed_at_ms"}));
  EXPECT_EQ(strings(**db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

TEST_F(DatabaseTest, second_start_changes_nothing) {
  std::string device;
  {
    DbConnections first;
    auto db = first.write_lock(app_);
    ASSERT_TRUE(db.ok()) << db.error();
    device = strings(**db, "SELECT value FROM local_settings WHERE key = 'deviceId'").at(0);
    ASSERT_TRUE((*db)->exec("UPDATE local_settings SET value = 'app_only' WHERE key = "
                            "'captureLevel'").ok());
  }
  auto passphrase = keychain_passphrase();
  DbConnections second;
  auto db = second.read_lock(app_);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(strings(**db, "SELECT value FROM local_settings WHERE key = 'deviceId'").at(0), device);
  EXPECT_EQ(strings(**db, "SELECT value FROM local_settings WHERE key = 'captureLevel'").at(0),
            "app_only");
  EXPECT_EQ(keychain_passphrase(), passphrase);
}

TEST_F(DatabaseTest, plaintext_store_stays_plaintext_and_gains_missing_columns_in_order) {
  std::filesystem::create_directories(home_.app_data_dir());
  {
    auto plain = Connection::open(db_path().string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(plain.ok());
    ASSERT_TRUE(plain->exec(R"sql(
      CREATE TABLE activity_blocks_local (
        id INTEGER PRIMARY KEY AUTOINCREMENT, local_block_id TEXT NOT NULL UNIQUE,
        started_at_ms INTEGER NOT NULL, ended_at_ms INTEGER NOT NULL,
        duration_minutes INTEGER NOT NULL, source_type TEXT NOT NULL, app_name TEXT,
        domain TEXT, title TEXT, capture_level TEXT NOT NULL,
        idle_seconds INTEGER NOT NULL DEFAULT 0, switch_count INTEGER NOT NULL DEFAULT 0,
        sample_count INTEGER NOT NULL DEFAULT 0, target_category TEXT, target_project_id TEXT,
        is_private INTEGER NOT NULL DEFAULT 0, synced_at_ms INTEGER,
        created_at_ms INTEGER NOT NULL, metadata_json TEXT, icon_url TEXT);
      INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms,
        duration_minutes, source_type, capture_level, created_at_ms)
        VALUES ('b1', 1, 2, 3, 'app', 'deep_context', 4);)sql").ok());
  }
  DbConnections cells;
  ::testing::internal::CaptureStderr();
  auto db = cells.write_lock(app_);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(file_head(16), std::string("SQLite format 3\0", 16));
  EXPECT_TRUE(keychain_passphrase().has_value());
  // Both connections opened it; the notice is written once.
  const std::string notice = "[db] opening the unencrypted store " + db_path().string() + "\n";
  EXPECT_EQ(err, notice);
  EXPECT_EQ(strings(**db, "SELECT name FROM pragma_table_info('activity_blocks_local') "
                          "WHERE cid >= 19 ORDER BY cid"),
            (std::vector<std::string>{"icon_url", "local_classification", "ended_by",
                                      "meeting_overlay_json", "workflow_class",
                                      "workflow_classifier_version", "meeting_overlay_version",
                                      "reprocessed_at_ms"}));
  EXPECT_EQ(strings(**db, "SELECT local_block_id || ':' || ifnull(ended_by, 'null') FROM "
                          "activity_blocks_local"),
            std::vector<std::string>{"b1:null"});
}

TEST_F(DatabaseTest, store_and_its_side_files_are_private_to_the_user) {
  DbConnections cells;
  auto db = cells.write_lock(app_);
  ASSERT_TRUE(db.ok()) << db.error();
  ASSERT_TRUE((*db)->exec("INSERT INTO local_settings(key, value) VALUES('x', 'y')").ok());
  for (const char* suffix : {"", "-wal", ".key-lock"}) {
    const auto file = std::filesystem::path(db_path().string() + suffix);
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << file;
  }
}

TEST_F(DatabaseTest, empty_store_file_is_reported_before_a_store_is_made_in_it) {
  std::filesystem::create_directories(home_.app_data_dir());
  home_.write_file(std::filesystem::relative(db_path(), home_.home()), "");
  ::testing::internal::CaptureStderr();
  DbConnections cells;
  auto status = cells.ensure(app_);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_THAT(err, HasSubstr("[db] the store file " + db_path().string() +
                             " is empty (0 bytes); a new store is made in it"));
}

// Processes started together on a fresh home each need the one passphrase the store was made with.
TEST_F(DatabaseTest, processes_starting_together_all_open_one_store) {
  constexpr int kProcesses = 5;
  std::vector<std::thread> starts;
  std::vector<Result<CommandOutput>> outcomes(kProcesses, Error{"not run"});
  const std::string go = (home_.home() / "go").string();
  const std::string open_child = beside_own_program(VESPERLY_STORE_OPEN_CHILD).string();
  for (int i = 0; i < kProcesses; ++i) {
    starts.emplace_back([&, i] {
      CommandOptions options;
      options.timeout = std::chrono::seconds(60);
      outcomes[i] = run_command(open_child, {go}, options);
    });
  }
  // Released together once they have all had time to start and wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  home_.write_file("go", "");
  for (auto& start : starts) start.join();
  std::set<std::string> devices;
  for (const auto& out : outcomes) {
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_TRUE(out->succeeded()) << out->stderr_text;
    devices.insert(out->stdout_text);
  }
  EXPECT_EQ(devices.size(), 1u);
  size_t adds = 0;
  for (const auto& call : home_.calls_of("security")) {
    if (call.dump().find("add-generic-password") != std::string::npos) ++adds;
  }
  EXPECT_EQ(adds, 1u);
  // And every later start opens it too (with the same room as the others: a sanitizer build on a
  // loaded machine starts slowly).
  CommandOptions later;
  later.timeout = std::chrono::seconds(60);
  auto again = run_command(open_child, {}, later);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->succeeded()) << again->stderr_text;
}

TEST_F(DatabaseTest, reader_refuses_writes) {
  DbConnections cells;
  auto db = cells.read_lock(app_);
  ASSERT_TRUE(db.ok()) << db.error();
  auto status = (*db)->exec("INSERT INTO local_settings(key, value) VALUES('x', 'y')");
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error(), HasSubstr("readonly"));
}

TEST_F(DatabaseTest, poisoned_write_lock_stays_poisoned) {
  DbConnections cells;
  try {
    auto db = cells.write_lock(app_);
    ASSERT_TRUE(db.ok());
    throw std::runtime_error("task failed");
  } catch (const std::runtime_error&) {
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(cells.write_lock(app_).error(),
              "db_write_lock: poisoned lock: another task failed inside");
  }
  EXPECT_TRUE(cells.read_lock(app_).ok());
}

TEST_F(DatabaseTest, first_readers_on_two_threads_share_one_connection) {
  DbConnections cells;
  sqlite3* seen[2] = {nullptr, nullptr};
  std::thread a([&] { seen[0] = (*cells.read_lock(app_))->raw(); });
  std::thread b([&] { seen[1] = (*cells.read_lock(app_))->raw(); });
  a.join();
  b.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
}

TEST_F(DatabaseTest, reader_that_failed_to_open_is_opened_again_later) {
  int opens = 0;
  DbConnections cells([&](const AppHandle& app) -> Result<Connection> {
    if (++opens == 2) return Error{"db_open: unable to open database file"};
    return db_open(app);
  });
  EXPECT_EQ(cells.ensure(app_).error(), "db_open: unable to open database file");
  EXPECT_TRUE(cells.write_lock(app_).ok());  // the writer is kept; the reader opens now
  EXPECT_TRUE(cells.read_lock(app_).ok());
  EXPECT_EQ(opens, 3);
  EXPECT_TRUE(cells.ensure(app_).ok());
  EXPECT_EQ(opens, 3);
}

TEST_F(DatabaseTest, app_data_dir_follows_home_and_reports_creation_failure) {
  auto dir = app_data_dir(app_);
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(*dir, home_.app_data_dir());
  EXPECT_TRUE(std::filesystem::is_directory(*dir));

  home_.write_file("blocked", "a file where a folder must go");
  setenv("HOME", (home_.home() / "blocked").c_str(), 1);
  auto blocked = app_data_dir(app_);
  ASSERT_FALSE(blocked.ok());
  EXPECT_THAT(blocked.error(), StartsWith("create_dir_all: "));
}

class SchemaTest : public ::testing::Test {
 protected:
  Connection db_ = std::move(Connection::open(":memory:", SQLITE_OPEN_READWRITE |
                                                              SQLITE_OPEN_CREATE).value());
};

TEST_F(SchemaTest, optional_column_errors_carry_table_and_definition) {
  auto status = ensure_optional_column(db_, "nosuch", "icon_url TEXT");
  EXPECT_EQ(status.error(), "ensure_optional_column nosuch.icon_url TEXT: no such table: nosuch");
}

TEST_F(SchemaTest, init_schema_is_idempotent_and_keeps_changed_settings) {
  ASSERT_TRUE(init_schema(db_).ok());
  ASSERT_TRUE(db_.exec("UPDATE local_settings SET value = 'app_only' WHERE key = 'captureLevel'")
                  .ok());
  ASSERT_TRUE(init_schema(db_).ok());
  auto stmt = db_.prepare("SELECT value FROM local_settings WHERE key = 'captureLevel'");
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->column_text(0), "app_only");
}

TEST_F(SchemaTest, default_setting_insert_error_names_the_key) {
  ASSERT_TRUE(db_.exec("CREATE TABLE local_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL "
                       "CHECK (value <> 'x'))").ok());
  EXPECT_EQ(ensure_default_setting(db_, "k", "x").error(),
            "insert_default_setting k: CHECK constraint failed: value <> 'x'");
  EXPECT_TRUE(ensure_default_setting(db_, "k", "y").ok());
}

TEST_F(SchemaTest, missing_settings_table_fails_the_read) {
  EXPECT_EQ(ensure_default_setting(db_, "k", "v").error(),
            "ensure_default_setting k: no such table: local_settings");
}

}  // namespace
}  // namespace vesperly
