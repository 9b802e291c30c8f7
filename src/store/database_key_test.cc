// The store's passphrase and keys: a failed or blank keychain answer never replaces a stored
// passphrase nor gives a store with data a new one, a removed or other passphrase is named, a
// full disk is reported as what it is, and one lookup and one derived key serve both connections.
#include "store/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/database_test_support.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::DatabaseTest;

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

TEST_F(DatabaseTest, failed_passphrase_store_reports_the_tool_error) {
  home_.set_faults({{"security", {{"match", "add-generic-password"}, {"exit", 1},
                                  {"stderr", "security: write refused\n"}}}});
  DbConnections cells;
  EXPECT_EQ(cells.ensure(app_).error(), "db_key_store: security: write refused");
  EXPECT_FALSE(std::filesystem::exists(db_path()) && std::filesystem::file_size(db_path()) > 0);
}

}  // namespace
}  // namespace vesperly
