#include "store/database.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fmt/format.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "store/file_lock.h"
#include "store/schema.h"
#include "store/store_files.h"
#include "store/store_key.h"
#include "store/store_passphrase.h"

namespace vesperly {
namespace {

constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMs = 5000;

constexpr std::string_view kPragmaBatch =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA cache_size = -8000;"
    "PRAGMA busy_timeout = 5000;";

Result<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::filesystem::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
  if (rc != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return Error{"app_data_dir: no home directory for the current user"};
  }
  return std::filesystem::path(found->pw_dir);
}

Result<Connection> open_with_settings(const std::string& path, std::string_view step) {
  auto db = Connection::open(path, kOpenFlags);
  if (!db.ok()) return Error{fmt::format("{}: {}", step, db.error())};
  if (auto s = db->set_busy_timeout(kBusyTimeoutMs); !s.ok()) {
    return Error{fmt::format("{}: {}", step, s.error())};
  }
  return db;
}

// What this process knows of the store's key beside the connections and the passphrase: the
// page key and whether the plaintext notice was written. Reached through the application handle.
struct StoreKeyState {
  // The page key derived for the store's salt, shared by both connections; replaced only when
  // the file turns out to begin with another salt.
  Guarded<std::shared_ptr<const DerivedStoreKey>> derived_key{LockRank::kStoreDerivedKey};
  std::atomic<bool> plaintext_noted{false};
};

// Creates the store file 0600 before the engine does, so it and the WAL and shared-memory files
// the engine derives from it are readable by the user alone.
Status create_store_file_private(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return Ok();
  }
  if (errno == EEXIST) return Ok();
  char buffer[256];
  return Error{fmt::format("db_open: {}: {}", path.string(),
                           strerror_r(errno, buffer, sizeof buffer))};
}

// The page key for the store as it lies on disk, derived at most once per salt: nothing when the
// file is not one a raw key fits (unencrypted, cut short, or holding data only in its log), so
// the engine is given the passphrase as before. An empty file is a store about to be made; the
// key then brings the salt, and the engine writes it at the head of the file.
Result<std::shared_ptr<const DerivedStoreKey>> raw_store_key(const AppHandle& app,
                                                             const std::filesystem::path& store,
                                                             const std::string& passphrase) {
  auto state = app.managed<StoreKeyState>();
  std::optional<StoreSalt> salt = read_store_salt(store);
  const bool new_store =
      !salt && store_file_size(store) == 0 && store_file_size(store_side_file(store, "-wal")) == 0;
  if (!salt && !new_store) return std::shared_ptr<const DerivedStoreKey>();
  {
    VSP_ASSIGN_OR_RETURN(auto known, state->derived_key.lock("db_key"));
    if (*known && (new_store || (*known)->salt() == *salt)) return *known;
  }
  if (new_store) {
    auto fresh = random_store_salt();
    if (!fresh.ok()) return std::shared_ptr<const DerivedStoreKey>();
    salt = *fresh;
  }
  // Derived outside the lock: it takes a large part of a second. The connections are opened one
  // at a time, so a second derivation for the same salt does not happen in practice.
  auto derived = DerivedStoreKey::derive(passphrase, *salt);
  if (!derived.ok()) return std::shared_ptr<const DerivedStoreKey>();
  VSP_ASSIGN_OR_RETURN(auto known, state->derived_key.lock("db_key"));
  *known = std::move(derived).value();
  return *known;
}

// A raw key the file refused was derived for a salt the file no longer has (another process
// made the store meanwhile); the next connection derives anew from the file.
Status forget_raw_store_key(const AppHandle& app, const DerivedStoreKey& refused) {
  auto state = app.managed<StoreKeyState>();
  VSP_ASSIGN_OR_RETURN(auto known, state->derived_key.lock("db_key"));
  if (known->get() == &refused) known->reset();
  return Ok();
}

// How a keyed connection answered its first read.
enum class ProbeOutcome { kReadable, kKeyRefused, kEngineFailure };

struct Probe {
  ProbeOutcome outcome = ProbeOutcome::kReadable;
  std::string error;  // the engine's message, when not readable
};

// A key that does not fit reads as a file that is no database; anything else (a full disk, an
// I/O error, a read-only file) is the engine failing on a store that may well be healthy, and
// must not be taken for a wrong key: that would invite deleting the store.
Probe probe(Connection& db) {
  auto stmt = db.prepare("SELECT count(*) FROM sqlite_master;");
  Result<bool> row = stmt.ok() ? stmt->step() : Result<bool>(Error{stmt.error()});
  if (row.ok()) return {};
  const int code = sqlite3_errcode(db.raw()) & 0xff;
  const bool refused = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
  return {refused ? ProbeOutcome::kKeyRefused : ProbeOutcome::kEngineFailure, row.error()};
}

Error engine_failure(const Probe& probe) { return Error{fmt::format("db_open: {}", probe.error)}; }

Status prepare_connection(Connection& db) {
  if (auto s = db.exec(kPragmaBatch); !s.ok()) {
    return Error{fmt::format("db_pragmas: {}", s.error())};
  }
  return init_schema(db);
}

// Keys `db` with the raw key and probes it. False when the file refuses the key; the connection
// is then spent and the caller opens another for the passphrase.
Result<bool> open_with_raw_key(Connection& db, const AppHandle& app, const DerivedStoreKey& key) {
  if (auto s = db.key(key.raw_key_text()); !s.ok()) {
    return Error{fmt::format("db_key_set: {}", s.error())};
  }
  const Probe probed = probe(db);
  if (probed.outcome == ProbeOutcome::kReadable) return true;
  if (probed.outcome == ProbeOutcome::kEngineFailure) return engine_failure(probed);
  VSP_RETURN_IF_ERROR(forget_raw_store_key(app, key));
  return false;
}

}  // namespace

Result<std::filesystem::path> app_data_dir(const AppHandle& app) {
  VSP_ASSIGN_OR_RETURN(auto home, home_dir());
  auto dir = home / "Library" / "Application Support" / app.config().identifier;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error{fmt::format("create_dir_all: {}", ec.message())};
  return dir;
}

Result<Connection> db_open(const AppHandle& app) {
  VSP_ASSIGN_OR_RETURN(auto dir, app_data_dir(app));
  const std::filesystem::path store = dir / kDatabaseFileName;
  const std::string path = store.string();

  VSP_ASSIGN_OR_RETURN(std::string passphrase, store_passphrase(app, store));
  VSP_RETURN_IF_ERROR(create_store_file_private(store));
  // A connection keyed while the file has no first page picks a salt of its own, and one opened
  // on an empty file deletes a log it finds there: of processes starting together on a new store
  // only one may make it. The lock is held until the first page, salt and all, is in the file.
  std::optional<FileLock> making;
  if (store_file_size(store) < kStoreSaltBytes) {
    VSP_ASSIGN_OR_RETURN(making, FileLock::acquire(store_side_file(store, ".key-lock")));
  }
  VSP_ASSIGN_OR_RETURN(Connection db, open_with_settings(path, "db_open"));

  // The derivation is the slow part of an open: both connections share one derived key. A file
  // that refuses it is given the passphrase, which decides as it always did.
  VSP_ASSIGN_OR_RETURN(auto raw_key, raw_store_key(app, store, passphrase));
  if (raw_key) {
    VSP_ASSIGN_OR_RETURN(bool keyed, open_with_raw_key(db, app, *raw_key));
    if (keyed) {
      VSP_RETURN_IF_ERROR(prepare_connection(db));
      return db;
    }
    db = Connection();
    VSP_ASSIGN_OR_RETURN(db, open_with_settings(path, "db_open"));
  }

  if (auto s = db.key(passphrase); !s.ok()) return Error{fmt::format("db_key_set: {}", s.error())};

  const Probe probed = probe(db);
  if (probed.outcome == ProbeOutcome::kReadable) {
    VSP_RETURN_IF_ERROR(prepare_connection(db));
    return db;
  }
  if (probed.outcome == ProbeOutcome::kEngineFailure) return engine_failure(probed);
  db = Connection();
  if (!is_plaintext_store(store)) {
    return Error{fmt::format(
        "db_open: the store {} cannot be decrypted with the keychain's passphrase or is damaged",
        path)};
  }

  // An older unencrypted store keeps working as it is; it is never converted.
  if (!app.managed<StoreKeyState>()->plaintext_noted.exchange(true)) {
    std::fprintf(stderr, "[db] opening the unencrypted store %s\n", path.c_str());
  }
  VSP_ASSIGN_OR_RETURN(Connection plain, open_with_settings(path, "db_reopen_plain"));
  VSP_RETURN_IF_ERROR(prepare_connection(plain));
  return plain;
}

Status DbConnections::ensure(const AppHandle& app) {
  if (writer_ready_.load(std::memory_order_acquire) &&
      reader_ready_.load(std::memory_order_acquire)) {
    return Ok();
  }
  // Opening is rare and slow; one opener at a time keeps exactly one connection per cell.
  std::lock_guard<std::mutex> lock(open_mutex_);
  if (!writer_) {
    VSP_ASSIGN_OR_RETURN(Connection writer, opener_(app));
    writer_ = std::make_shared<Guarded<Connection>>(LockRank::kDbWriter, std::move(writer));
    writer_ready_.store(true, std::memory_order_release);
  }
  // A reader that failed before is tried again, so one bad moment at start-up does not leave the
  // process without reads until restart.
  if (!reader_) {
    VSP_ASSIGN_OR_RETURN(Connection reader, opener_(app));
    (void)reader.exec("PRAGMA query_only = ON;");
    // Listings read whole days and months of blocks: a cache of 64 MiB holds a month of them.
    (void)reader.exec("PRAGMA cache_size = -65536;");
    reader_ = std::make_shared<Guarded<Connection>>(LockRank::kDbReader, std::move(reader));
    reader_ready_.store(true, std::memory_order_release);
  }
  return Ok();
}

Result<DbGuard> DbConnections::write_lock(const AppHandle& app) {
  Status status = ensure(app);
  if (!writer_ready_.load(std::memory_order_acquire)) {
    if (!status.ok()) return Error{std::move(status).error()};
    return Error{"DB write connection not initialized"};
  }
  return writer_->lock("db_write_lock");
}

Result<DbGuard> DbConnections::read_lock(const AppHandle& app) {
  Status status = ensure(app);
  if (!reader_ready_.load(std::memory_order_acquire)) {
    if (!status.ok()) return Error{std::move(status).error()};
    return Error{"DB read connection not initialized"};
  }
  return reader_->lock("db_read_lock");
}

DbConnections& db_connections(const AppHandle& app) {
  // The registry keeps the cells for as long as any copy of the handle lives.
  return *app.managed<DbConnections>();
}

Status ensure_db_connections(const AppHandle& app) { return db_connections(app).ensure(app); }

Result<DbGuard> db_write_lock(const AppHandle& app) { return db_connections(app).write_lock(app); }

Result<DbGuard> db_read_lock(const AppHandle& app) { return db_connections(app).read_lock(app); }

void install_database_parts(const AppHandle& app) {
  app.install_part<DbConnections>();
  app.install_part<StoreKeyState>();
  install_store_passphrase_part(app);
}

}  // namespace vesperly
