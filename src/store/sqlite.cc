#include "store/sqlite.h"

#include <sqlite3.h>

#include <utility>

#include "base/canonical_json.h"

namespace vesperly {

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

std::string Statement::engine_error() const {
  return db_ != nullptr ? sqlite3_errmsg(db_) : "statement not prepared";
}

namespace {
Status check_bind(int rc, sqlite3* db) {
  if (rc == SQLITE_OK) return Ok();
  return Error{sqlite3_errmsg(db)};
}
}  // namespace

Status Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index), db_); }

Status Statement::bind_int64(int index, int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value), db_);
}

Status Statement::bind_double(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value), db_);
}

Status Statement::bind_text(int index, std::string_view value) {
  return check_bind(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
      db_);
}

Status Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

Status Statement::bind_optional_int64(int index, const std::optional<int64_t>& value) {
  return value ? bind_int64(index, *value) : bind_null(index);
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Error{engine_error()};
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row.ok()) return Error{std::move(row).error()};
    if (!*row) return Ok();
  }
}

Status Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  return Ok();
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name != nullptr ? name : "";
}

int Statement::column_type(int index) const { return sqlite3_column_type(stmt_, index); }

bool Statement::column_is_null(int index) const {
  return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }

double Statement::column_double(int index) const { return sqlite3_column_double(stmt_, index); }

std::string Statement::column_text(int index) const {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
  int size = sqlite3_column_bytes(stmt_, index);
  if (bytes == nullptr || size <= 0) return {};
  return std::string(bytes, static_cast<size_t>(size));
}

std::string_view Statement::column_text_view(int index) const {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
  int size = sqlite3_column_bytes(stmt_, index);
  if (bytes == nullptr || size <= 0) return {};
  return std::string_view(bytes, static_cast<size_t>(size));
}

std::optional<std::string> Statement::column_optional_text(int index) const {
  if (column_is_null(index)) return std::nullopt;
  return column_text(index);
}

std::optional<int64_t> Statement::column_optional_int64(int index) const {
  if (column_is_null(index)) return std::nullopt;
  return column_int64(index);
}

Connection::Connection() = default;
Connection::Connection(sqlite3* db) : db_(db) {}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      cache_(std::move(other.cache_)),
      checked_(std::move(other.checked_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    cache_.reset();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    checked_ = std::move(other.checked_);
  }
  return *this;
}

Connection::~Connection() {
  // Cached statements are finalized before the close, so the engine frees the handle at once.
  cache_.reset();
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

CheckedTexts& Connection::checked_texts() {
  if (!checked_) checked_ = std::make_unique<CheckedTexts>();
  return *checked_;
}

Result<Connection> Connection::open(const std::string& path, int flags) {
  if (path.find('\0') != std::string::npos) {
    return Error{"path contains a NUL character"};
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db != nullptr) sqlite3_close_v2(db);
    return Error{message};
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Status Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return Ok();
  std::string error = message != nullptr ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return Error{error};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt != nullptr) sqlite3_finalize(stmt);
    return Error{sqlite3_errmsg(db_)};
  }
  return Statement(db_, stmt);
}

Result<Statement*> Connection::prepare_cached(std::string_view sql) {
  if (!cache_) cache_ = std::make_unique<std::map<std::string, Statement, std::less<>>>();
  if (auto it = cache_->find(sql); it != cache_->end()) {
    (void)it->second.reset();
    return &it->second;
  }
  auto stmt = prepare(sql);
  if (!stmt.ok()) return Error{std::move(stmt).error()};
  auto [it, inserted] = cache_->emplace(std::string(sql), std::move(stmt).value());
  return &it->second;
}

Status Connection::key(std::string_view passphrase) {
  int rc = sqlite3_key_v2(db_, "main", passphrase.data(), static_cast<int>(passphrase.size()));
  if (rc != SQLITE_OK) return Error{sqlite3_errmsg(db_)};
  return Ok();
}

Status Connection::set_busy_timeout(int ms) {
  if (sqlite3_busy_timeout(db_, ms) != SQLITE_OK) return Error{sqlite3_errmsg(db_)};
  return Ok();
}

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::string Connection::last_error() const { return db_ != nullptr ? sqlite3_errmsg(db_) : ""; }

std::optional<std::string> read_database_head(const std::filesystem::path& path, size_t bytes) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (vfs == nullptr || bytes == 0) return std::nullopt;
  std::error_code missing;
  if (!std::filesystem::is_regular_file(path, missing)) return std::nullopt;
  // The file layer reads query parameters from behind a main database's name, so the name is
  // made the way the engine makes its own.
  const char* name = sqlite3_create_filename(path.c_str(), "", "", 0, nullptr);
  if (name == nullptr) return std::nullopt;
  std::unique_ptr<char[]> storage(new char[static_cast<size_t>(vfs->szOsFile)]());
  auto* file = reinterpret_cast<sqlite3_file*>(storage.get());
  int out_flags = 0;
  std::optional<std::string> head;
  if (vfs->xOpen(vfs, name, file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &out_flags) ==
      SQLITE_OK) {
    std::string buffer(bytes, '\0');
    if (file->pMethods->xRead(file, buffer.data(), static_cast<int>(bytes), 0) == SQLITE_OK) {
      head = std::move(buffer);
    }
  }
  // A failed open may still have set the methods; the layer then expects the close as well.
  if (file->pMethods != nullptr) file->pMethods->xClose(file);
  sqlite3_free_filename(name);
  return head;
}

}  // namespace vesperly
