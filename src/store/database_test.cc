#include "store/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/command_runner.h"
#include "store/schema.h"
#include "testing/temp_home.h"
#include "platform/own_program.h"

namespace vesperly {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class DatabaseTest : public ::testing::Test {
 protected:
  std::filesystem::path db_path() const { return home_.app_data_dir() / kDatabaseFileName; }

  std::string file_head(size_t n) const {
    std::ifstream in(db_path(), std::ios::binary);
    std::string head(n, '\0');
    in.read(head.data(), static_cast<std::streamsize>(n));
    head.resize(static_cast<size_t>(in.gcount()));
    return head;
  }

  // The passphrase as the keychain holds it, asked the way a user would.
  std::optional<std::string> keychain_passphrase() const {
    auto calls_before = home_.calls().size();
    (void)calls_before;
    std::string command =
        "security find-generic-password -a db-encryption-key -s com.vesperly.desktop -w 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    char buffer[256] = {};
    std::string out;
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    if (pclose(pipe) != 0) return std::nullopt;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  void put_keychain_item(const std::string& secret) const {
    std::string command = "echo 'add-generic-password -U -a db-encryption-key -s "
                          "com.vesperly.desktop -w \"" + secret + "\"' | security -i";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  static std::vector<std::string> strings(Connection& db, const std::string& sql) {
    std::vector<std::string> out;
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    while (true) {
      auto row = stmt->step();
      EXPECT_TRUE(row.ok()) << row.error();
      if (!row.ok() || !*row) break;
      out.push_back(stmt->column_text(0));
    }
    return out;
  }

  test::TempHome home_;
  AppHandle app_;
};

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

TEST_F(DatabaseTest, failed_keychain_lookup_never_replaces_the_stored_passphrase) {
  {
    DbConnections first;
    ASSERT_TRUE(first.ensure(app_).ok());
  }
  auto stored = keychain_passphrase();
  auto file_before = file_head(4096);
  home_.set_faults({{"security",
                     {{"match", "find-generic-password"},
                      {"exit", 36},
                      {"stderr", "security: SecKeychainSearchCopyNext: User interaction is not "
                                 "allowed.\n"}}}});
  AppHandle next_start;
  DbConnections second;
  auto status = second.ensure(next_start);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(),
            "db_key_lookup: security: SecKeychainSearchCopyNext: User interaction is not allowed.");
  EXPECT_EQ(second.write_lock(next_start).error(), status.error());
  home_.clear_faults();
  EXPECT_EQ(keychain_passphrase(), stored);
  EXPECT_EQ(file_head(4096), file_before);
  for (const auto& call : home_.calls_of("security")) {
    EXPECT_THAT(call.dump(), ::testing::Not(HasSubstr(*stored)));
  }
}

TEST_F(DatabaseTest, blank_keychain_item_counts_as_absent) {
  put_keychain_item("   ");
  DbConnections cells;
  ASSERT_TRUE(cells.ensure(app_).ok());
  auto passphrase = keychain_passphrase();
  ASSERT_TRUE(passphrase.has_value());
  EXPECT_EQ(passphrase->size(), 64u);
}

// One bad keychain answer at a later start must not cost the user the store: no new passphrase
// is made over a store that holds data, and neither the keychain nor the file is touched.
struct MissingKeyCase {
  const char* name;
  nlohmann::json fault;  // the keychain's answer to the lookup, once
};

void PrintTo(const MissingKeyCase& c, std::ostream* os) { *os << c.name; }

class MissingPassphraseTest : public DatabaseTest,
                              public ::testing::WithParamInterface<MissingKeyCase> {};

TEST_P(MissingPassphraseTest, store_with_data_is_never_given_a_new_passphrase) {
  {
    DbConnections first;
    auto db = first.write_lock(app_);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE((*db)->exec("INSERT INTO local_settings(key, value) VALUES('keep', 'me')").ok());
  }
  auto stored = keychain_passphrase();
  ASSERT_TRUE(stored.has_value());
  auto file_before = file_head(1 << 16);
  home_.set_faults({{"security", GetParam().fault}});
  const size_t calls_before = home_.calls_of("security").size();

  AppHandle later_start;
  DbConnections second;
  auto status = second.ensure(later_start);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(),
            "db_key_missing: the store's passphrase is missing from the keychain (account "
            "\"db-encryption-key\", service \"com.vesperly.desktop\"); " +
                db_path().string() + " was left untouched");
  auto calls = home_.calls_of("security");
  for (size_t i = calls_before; i < calls.size(); ++i) {
    EXPECT_THAT(calls[i].dump(), ::testing::Not(HasSubstr("add-generic-password")));
  }
  EXPECT_EQ(file_head(1 << 16), file_before);
  EXPECT_EQ(keychain_passphrase(), stored);

  // Once the keychain answers again, the next start finds everything where it was.
  home_.clear_faults();
  AppHandle recovered;
  DbConnections third;
  auto db = third.read_lock(recovered);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(strings(**db, "SELECT value FROM local_settings WHERE key = 'keep'"),
            std::vector<std::string>{"me"});
}

INSTANTIATE_TEST_SUITE_P(
    KeychainAnswers, MissingPassphraseTest,
    ::testing::Values(
        MissingKeyCase{"not_found",
                       {{"match", "find-generic-password"},
                        {"count", 2},
                        {"exit", 44},
                        {"stderr", "security: SecKeychainSearchCopyNext: The specified item could "
                                   "not be found in the keychain.\n"}}},
        MissingKeyCase{"blank", {{"match", "find-generic-password"}, {"count", 2},
                                 {"stdout", "  \n"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatabaseTest, encrypted_store_whose_passphrase_was_removed_is_left_untouched) {
  {
    DbConnections first;
    ASSERT_TRUE(first.ensure(app_).ok());
  }
  ASSERT_EQ(system("security delete-generic-password -a db-encryption-key -s "
                   "com.vesperly.desktop >/dev/null 2>&1"),
            0);
  AppHandle later_start;
  DbConnections second;
  auto status = second.ensure(later_start);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error(), StartsWith("db_key_missing: "));
  EXPECT_EQ(second.read_lock(later_start).error(), status.error());
  EXPECT_FALSE(keychain_passphrase().has_value());
}

TEST_F(DatabaseTest, store_keyed_with_another_passphrase_is_named_as_undecryptable) {
  {
    DbConnections first;
    ASSERT_TRUE(first.ensure(app_).ok());
  }
  put_keychain_item(std::string(64, 'a'));
  AppHandle later_start;
  DbConnections second;
  EXPECT_EQ(second.ensure(later_start).error(),
            "db_open: the store " + db_path().string() +
                " cannot be decrypted with the keychain's passphrase or is damaged");
}

// The engine's default file system with the disk full: a write, or the growth of the shared
// memory file that a WAL store needs for its first read, fails as it does without space left.
// While one lives it is the default every connection opens with.
class FullDiskFileSystem {
 public:
  FullDiskFileSystem() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "full-disk";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &open;
    methods_ = {};
    sqlite3_vfs_register(&vfs_, /*makeDflt=*/1);
  }
  ~FullDiskFileSystem() { sqlite3_vfs_unregister(&vfs_); }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out) {
    auto* self = static_cast<FullDiskFileSystem*>(vfs->pAppData);
    File* file = of(f);
    file->base.pMethods = nullptr;
    const int rc = self->real_->xOpen(self->real_, name, file->real(), flags, out);
    if (rc != SQLITE_OK || file->real()->pMethods == nullptr) return rc;
    if (self->methods_.iVersion == 0) self->wrap(*file->real()->pMethods);
    file->base.pMethods = &self->methods_;
    return SQLITE_OK;
  }

  void wrap(const sqlite3_io_methods& real) {
    methods_ = real;
    methods_.xClose = [](sqlite3_file* f) {
      const int rc = of(f)->real()->pMethods->xClose(of(f)->real());
      f->pMethods = nullptr;
      return rc;
    };
    methods_.xRead = [](sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
      return of(f)->real()->pMethods->xRead(of(f)->real(), buf, n, at);
    };
    methods_.xWrite = [](sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_FULL; };
    methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      return of(f)->real()->pMethods->xTruncate(of(f)->real(), size);
    };
    methods_.xSync = [](sqlite3_file* f, int flags) {
      return of(f)->real()->pMethods->xSync(of(f)->real(), flags);
    };
    methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
      return of(f)->real()->pMethods->xFileSize(of(f)->real(), size);
    };
    methods_.xLock = [](sqlite3_file* f, int level) {
      return of(f)->real()->pMethods->xLock(of(f)->real(), level);
    };
    methods_.xUnlock = [](sqlite3_file* f, int level) {
      return of(f)->real()->pMethods->xUnlock(of(f)->real(), level);
    };
    methods_.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      return of(f)->real()->pMethods->xCheckReservedLock(of(f)->real(), out);
    };
    methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      return of(f)->real()->pMethods->xFileControl(of(f)->real(), op, arg);
    };
    methods_.xSectorSize = [](sqlite3_file* f) {
      return of(f)->real()->pMethods->xSectorSize(of(f)->real());
    };
    methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
      return of(f)->real()->pMethods->xDeviceCharacteristics(of(f)->real());
    };
    methods_.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
      if (extend) return SQLITE_IOERR_SHMSIZE;
      return of(f)->real()->pMethods->xShmMap(of(f)->real(), page, size, extend, out);
    };
    methods_.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
      return of(f)->real()->pMethods->xShmLock(of(f)->real(), offset, n, flags);
    };
    methods_.xShmBarrier = [](sqlite3_file* f) {
      of(f)->real()->pMethods->xShmBarrier(of(f)->real());
    };
    methods_.xShmUnmap = [](sqlite3_file* f, int remove) {
      return of(f)->real()->pMethods->xShmUnmap(of(f)->real(), remove);
    };
    methods_.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
      return of(f)->real()->pMethods->xFetch(of(f)->real(), at, n, out);
    };
    methods_.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) {
      return of(f)->real()->pMethods->xUnfetch(of(f)->real(), at, p);
    };
  }

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
};

// A healthy store on a full disk must not be called undecryptable: that invites deleting it.
TEST_F(DatabaseTest, full_disk_at_start_reports_the_engine_cause_not_a_wrong_key) {
  {
    DbConnections first;
    ASSERT_TRUE(first.ensure(app_).ok());
  }
  for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(db_path().string() + suffix);
  AppHandle full_disk_start;
  std::string error;
  {
    FullDiskFileSystem full;
    DbConnections cells;
    Status status = cells.ensure(full_disk_start);
    ASSERT_FALSE(status.ok());
    error = status.error();
  }
  EXPECT_EQ(error, "db_open: disk I/O error");

  AppHandle space_again;
  DbConnections cells;
  EXPECT_TRUE(cells.ensure(space_again).ok());
}

TEST_F(DatabaseTest, one_keychain_lookup_serves_both_connections) {
  {
    DbConnections first;
    ASSERT_TRUE(first.ensure(app_).ok());
  }
  const size_t before = home_.calls_of("security").size();
  AppHandle later_start;
  DbConnections second;
  ASSERT_TRUE(second.ensure(later_start).ok());
  auto calls = home_.calls_of("security");
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back()["args"][0], "find-generic-password");
}

// Points the engine's own log (process-wide) at `destination` with `level`.
void engine_log(const std::string& destination, const char* level) {
  auto db = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(db.ok()) << db.error();
  ASSERT_TRUE(db->exec("PRAGMA cipher_log = '" + destination + "'").ok());
  ASSERT_TRUE(db->exec(std::string("PRAGMA cipher_log_level = ") + level).ok());
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The passphrase's derivation is the slow part of an open; a start derives the page key once
// and keys both connections with it raw, so the engine never runs its own derivation, and the
// reader reads what the writer wrote.
TEST_F(DatabaseTest, later_start_keys_both_connections_with_one_derived_key) {
  {
    DbConnections first;
    auto db = first.write_lock(app_);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE((*db)->exec("INSERT INTO local_settings VALUES('note', 'first start')").ok());
  }
  const std::string log = (home_.home() / "engine.log").string();
  engine_log(log, "DEBUG");
  AppHandle later_start;
  DbConnections second;
  Status opened = second.ensure(later_start);
  {
    auto writer = second.write_lock(later_start);
    ASSERT_TRUE(writer.ok()) << writer.error();
    ASSERT_TRUE((*writer)->exec("INSERT INTO local_settings VALUES('note2', 'later start')").ok());
  }
  engine_log("stderr", "NONE");
  ASSERT_TRUE(opened.ok()) << opened.error();

  auto reader = second.read_lock(later_start);
  ASSERT_TRUE(reader.ok()) << reader.error();
  EXPECT_EQ(strings(**reader,
                    "SELECT value FROM local_settings WHERE key LIKE 'note%' ORDER BY "
                    "key"),
            (std::vector<std::string>{"first start", "later start"}));
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(occurrences(text, "using raw key from hex"), 2u) << text;
  EXPECT_EQ(occurrences(text, "deriving key using full PBKDF2"), 0u) << text;
}

// A process whose store was made again under it (by another process, with another salt) keys
// the new file with a key of its own salt instead of the one it derived before.
TEST_F(DatabaseTest, store_made_again_with_another_salt_is_opened_with_its_own_key) {
  {
    DbConnections first;
    ASSERT_TRUE(first.ensure(app_).ok());
  }
  const std::string before = file_head(16);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(db_path().string() + suffix);
  }
  {
    AppHandle other_process;
    DbConnections made_again;
    auto db = made_again.write_lock(other_process);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE((*db)->exec("INSERT INTO local_settings VALUES('note', 'made again')").ok());
  }
  ASSERT_NE(file_head(16), before);
  DbConnections reopened;
  auto db = reopened.read_lock(app_);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(strings(**db, "SELECT value FROM local_settings WHERE key = 'note'"),
            std::vector<std::string>{"made again"});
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

TEST_F(DatabaseTest, failed_passphrase_store_reports_the_tool_error) {
  home_.set_faults({{"security", {{"match", "add-generic-password"}, {"exit", 1},
                                  {"stderr", "security: write refused\n"}}}});
  DbConnections cells;
  EXPECT_EQ(cells.ensure(app_).error(), "db_key_store: security: write refused");
  EXPECT_FALSE(std::filesystem::exists(db_path()) && std::filesystem::file_size(db_path()) > 0);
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
