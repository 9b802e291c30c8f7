#include "store/store_key.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "store/sqlite.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

class StoreKeyTest : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return (home_.home() / name).string(); }

  // Opens `file` keyed with `key` (a passphrase or a raw key text) and runs `sql`.
  static Status run_keyed(const std::string& file, std::string_view key, const char* sql) {
    auto db = Connection::open(file, kFlags);
    if (!db.ok()) return Error{db.error()};
    VSP_RETURN_IF_ERROR(db->key(key));
    return db->exec(sql);
  }

  static Result<std::string> read_note(const std::string& file, std::string_view key) {
    auto db = Connection::open(file, kFlags);
    if (!db.ok()) return Error{db.error()};
    VSP_RETURN_IF_ERROR(db->key(key));
    auto stmt = db->prepare("SELECT text FROM note");
    if (!stmt.ok()) return Error{stmt.error()};
    auto row = stmt->step();
    if (!row.ok()) return Error{row.error()};
    if (!*row) return Error{"no row"};
    return stmt->column_text(0);
  }

  static std::string hex(const StoreSalt& salt) {
    std::string out;
    for (unsigned char byte : salt) out += fmt::format("{:02x}", byte);
    return out;
  }

  test::TempHome home_;
};

constexpr const char* kMakeNote =
    "CREATE TABLE note(text TEXT); INSERT INTO note VALUES('written by the first');";

TEST_F(StoreKeyTest, key_derived_from_a_passphrase_store_reads_it_raw) {
  const std::string file = path("made-with-passphrase.sqlite3");
  ASSERT_TRUE(run_keyed(file, "the passphrase", kMakeNote).ok());

  auto salt = read_store_salt(file);
  ASSERT_TRUE(salt.has_value());
  auto key = DerivedStoreKey::derive("the passphrase", *salt);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(read_note(file, (*key)->raw_key_text()).value_or("refused"), "written by the first");

  auto other = DerivedStoreKey::derive("another passphrase", *salt);
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(read_note(file, (*other)->raw_key_text()).ok()) << "a wrong key must be refused";
}

// The format stays: a store made through the raw key is one the passphrase alone opens, and it
// begins with the salt the key brought.
TEST_F(StoreKeyTest, store_made_with_a_raw_key_opens_with_the_passphrase_alone) {
  const std::string file = path("made-raw.sqlite3");
  auto salt = random_store_salt();
  ASSERT_TRUE(salt.ok()) << salt.error();
  auto key = DerivedStoreKey::derive("the passphrase", *salt);
  ASSERT_TRUE(key.ok()) << key.error();
  const std::string text((*key)->raw_key_text());
  ASSERT_EQ(text.size(), 99u);
  EXPECT_EQ(text.substr(0, 2), "x'");
  EXPECT_EQ(text.substr(66, 32), hex(*salt));
  EXPECT_EQ(text.back(), '\'');

  ASSERT_TRUE(run_keyed(file, text, kMakeNote).ok());
  EXPECT_EQ(read_store_salt(file), std::optional<StoreSalt>(*salt));
  EXPECT_EQ(read_note(file, "the passphrase").value_or("refused"), "written by the first");
}

TEST_F(StoreKeyTest, files_without_a_salt_at_their_head_give_none) {
  const std::string plain = path("plain.sqlite3");
  {
    auto db = Connection::open(plain, kFlags);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->exec("CREATE TABLE t(x)").ok());
  }
  const std::string short_file = path("short");
  std::ofstream(short_file, std::ios::binary) << "fifteen bytes..";
  ASSERT_EQ(std::filesystem::file_size(short_file), 15u);

  EXPECT_FALSE(read_store_salt(plain).has_value()) << "an unencrypted store";
  EXPECT_FALSE(read_store_salt(short_file).has_value());
  EXPECT_FALSE(read_store_salt(path("missing")).has_value());
}

// Whether another process sees a shared lock on the bytes where the engine marks a connection
// reading the file (a write lock there would be refused). Asked from a child: a process never
// conflicts with its own locks.
bool another_process_sees_a_reader(const std::string& file) {
  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0x40000000 + 2;  // the engine's shared-lock range follows its pending byte
    probe.l_len = 510;
    _exit(fd >= 0 && fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_RDLCK ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A log-mode connection holds its shared lock for its whole life; reading the head of its file
// beside it must not drop that lock, or another process closing its own connection would take
// the log for unused and delete it under this one's later commits.
TEST_F(StoreKeyTest, reading_the_salt_keeps_an_open_connection_s_locks) {
  const std::string file = path("in-use.sqlite3");
  auto db = Connection::open(file, kFlags);
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE(db->key("the passphrase").ok());
  ASSERT_TRUE(db->exec("PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1);").ok());
  ASSERT_TRUE(another_process_sees_a_reader(file)) << "the fixture holds no lock to lose";

  for (int i = 0; i < 2; ++i) EXPECT_TRUE(read_store_salt(file).has_value());
  EXPECT_TRUE(another_process_sees_a_reader(file));
  EXPECT_TRUE(db->exec("INSERT INTO t VALUES(2)").ok());
}

}  // namespace
}  // namespace vesperly
