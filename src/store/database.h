// The way into the local database: the application data directory, the encrypted file
// "vesperly-agent.sqlite3", and the process's two connections, a writer and a query-only reader,
// each behind its own poisonable lock.
// Thread-safety: every function is safe from any thread. Callers hold at most one of the two
// guards at a time (never both); bodies that only read take db_read_lock, everything that writes
// takes db_write_lock. Lock order: settings cache (write) -> db_read_lock; db_write_lock ->
// settings cache (write).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "base/guarded.h"
#include "base/result.h"
#include "platform/app_handle.h"
#include "store/sqlite.h"

namespace vesperly {

inline constexpr const char* kDatabaseFileName = "vesperly-agent.sqlite3";

// Resolves (and creates) HOME/Library/Application Support/{bundle identifier}.
Result<std::filesystem::path> app_data_dir(const AppHandle& app);

// Opens, keys, probes and prepares one connection (pragmas and schema included). The passphrase
// is turned into the page key once per process and store salt, and connections are keyed with
// that key in raw form; a file that refuses it is keyed with the passphrase. Only a file that
// refuses both is called undecryptable; any other failure of the first read (a full disk, an I/O
// error, a read-only file) is reported as "db_open: " with the engine's own message.
Result<Connection> db_open(const AppHandle& app);

using DbGuard = Guarded<Connection>::Ref;

// The two set-once connection cells. Each runtime has one (db_connections(app)); tests may make
// their own to open a store more than once.
class DbConnections {
 public:
  using Opener = std::function<Result<Connection>(const AppHandle&)>;
  DbConnections() : opener_(db_open) {}
  explicit DbConnections(Opener opener) : opener_(std::move(opener)) {}

  // Success only once both connections exist; a connection that failed to open is opened again
  // by a later call.
  Status ensure(const AppHandle& app);
  Result<DbGuard> write_lock(const AppHandle& app);
  Result<DbGuard> read_lock(const AppHandle& app);

 private:
  Opener opener_;
  // Serialises the opening of the cells; never held while a guard is handed out.
  std::mutex open_mutex_;
  std::shared_ptr<Guarded<Connection>> writer_;  // set once under open_mutex_, never replaced
  std::shared_ptr<Guarded<Connection>> reader_;  // set once under open_mutex_, never replaced
  std::atomic<bool> writer_ready_{false};
  std::atomic<bool> reader_ready_{false};
};

// The handle's own cells.
DbConnections& db_connections(const AppHandle& app);

// The set-up's part of this unit in the runtime of `app`: the connection cells (none opened) and
// the store key's state.
void install_database_parts(const AppHandle& app);

Status ensure_db_connections(const AppHandle& app);
Result<DbGuard> db_write_lock(const AppHandle& app);
Result<DbGuard> db_read_lock(const AppHandle& app);

// Runs `work(Connection&)` on the writer connection while holding db_write_lock, and answers what
// `work` answers (a Result or a Status), or the lock's own error when the writer cannot be had.
// The way a layer above the store writes: it hands over the work and never takes the lock.
template <typename Work>
auto with_db_writer(const AppHandle& app, Work&& work) -> std::invoke_result_t<Work&, Connection&> {
  Result<DbGuard> db = db_write_lock(app);
  if (!db.ok()) return Error{std::move(db).error()};
  return work(**db);
}

}  // namespace vesperly
