// A thin RAII layer over the SQLCipher C interface: one Connection, its prepared Statements.
// Every error is the engine's own message; the caller prefixes it with its step name
// ("db_open: {}"). Thread-safety: a Connection and its Statements are used by one thread at a time;
// the process-wide connections are serialised by db_write_lock / db_read_lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vesperly {

class CheckedTexts;

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are 1-based, as in the SQL text (?1, ?2, ...).
  Status bind_null(int index);
  Status bind_int64(int index, int64_t value);
  Status bind_double(int index, double value);
  Status bind_text(int index, std::string_view value);
  Status bind_optional_text(int index, const std::optional<std::string>& value);
  Status bind_optional_int64(int index, const std::optional<int64_t>& value);

  // Binds the arguments to ?1, ?2, ... in order and stops at the first failure: integers (and
  // bools) as integers, floating point as reals, strings as text, std::nullopt or nullptr as
  // NULL, an engaged std::optional as its value.
  template <typename... Args>
  Status bind_all(const Args&... args) {
    Status status;
    int index = 0;
    ((status.ok() ? (void)(status = bind_one(++index, args)) : (void)0), ...);
    return status;
  }

  // true: a row is ready; false: the statement is done.
  Result<bool> step();
  // Steps a statement that returns no rows.
  Status run();
  Status reset();

  int column_count() const;
  std::string column_name(int index) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int column_type(int index) const;
  bool column_is_null(int index) const;
  int64_t column_int64(int index) const;
  double column_double(int index) const;
  // The text (or blob) bytes; empty for NULL.
  std::string column_text(int index) const;
  // The same bytes without a copy; valid until the next step, reset or column call on `index`.
  std::string_view column_text_view(int index) const;
  std::optional<std::string> column_optional_text(int index) const;
  std::optional<int64_t> column_optional_int64(int index) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  Status bind_one(int index, std::nullptr_t) { return bind_null(index); }
  Status bind_one(int index, std::nullopt_t) { return bind_null(index); }
  Status bind_one(int index, std::string_view value) { return bind_text(index, value); }
  Status bind_one(int index, const std::string& value) { return bind_text(index, value); }
  Status bind_one(int index, const char* value) { return bind_text(index, value); }
  template <typename T>
  requires std::is_arithmetic_v<T> Status bind_one(int index, T value) {
    if constexpr (std::is_floating_point_v<T>)
      return bind_double(index, value);
    else
      return bind_int64(index, static_cast<int64_t>(value));
  }
  template <typename T>
  Status bind_one(int index, const std::optional<T>& value) {
    return value ? bind_one(index, *value) : bind_null(index);
  }
  std::string engine_error() const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement when the scope ends, so no statement stays mid-step whichever way the
// scope is left (a stepped select otherwise pins its snapshot until the next use):
// `ResetOnExit reset(*stmt);` right after preparing or fetching it from the cache.
class [[nodiscard]] ResetOnExit {
 public:
  explicit ResetOnExit(Statement* stmt) : stmt_(stmt) {}
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;
  ~ResetOnExit() {
    if (stmt_ != nullptr) (void)stmt_->reset();
  }

 private:
  Statement* stmt_;
};

class Connection {
 public:
  Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens with SQLITE_OPEN_* `flags`; extended result codes on. A path holding a NUL character
  // fails without reaching the engine.
  static Result<Connection> open(const std::string& path, int flags);

  // Runs one or more statements without parameters.
  Status exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // The connection's cache of prepared statements, keyed by the statement text: prepared on first
  // use, then handed out again reset and with its bindings cleared. The pointer stays valid for
  // the connection's life; one user at a time (the connection's guard serialises them).
  Result<Statement*> prepare_cached(std::string_view sql);
  // What the readers of this connection's rows have learnt checking stored texts (see
  // CheckedTexts), made on first use; one user at a time, as for the statements.
  CheckedTexts& checked_texts();

  // Keys the connection with a passphrase (the engine derives the page key itself).
  Status key(std::string_view passphrase);
  Status set_busy_timeout(int ms);

  int64_t last_insert_rowid() const;
  int64_t changes() const;
  std::string last_error() const;
  bool valid() const { return db_ != nullptr; }
  sqlite3* raw() const { return db_; }

 private:
  explicit Connection(sqlite3* db);
  sqlite3* db_ = nullptr;
  std::unique_ptr<std::map<std::string, Statement, std::less<>>> cache_;
  std::unique_ptr<CheckedTexts> checked_;
};

// The first `bytes` bytes of a database file, nothing when the file is missing or shorter. Read
// through the engine's own file layer: closing any other descriptor of a file drops every lock
// this process holds on it, and a store whose locks vanish under an open connection has its log
// checkpointed and deleted by another process while this one still writes to it.
std::optional<std::string> read_database_head(const std::filesystem::path& path, size_t bytes);

}  // namespace vesperly
