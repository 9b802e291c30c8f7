#include "store/write_transaction.h"

#include <sqlite3.h>

#include <utility>

namespace vesperly {

Result<WriteTransaction> WriteTransaction::begin(Connection& db, std::string_view step) {
  auto begun = db.exec("BEGIN IMMEDIATE");
  if (!begun.ok()) return Error{std::string(step) + " begin: " + begun.error()};
  return WriteTransaction(&db, std::string(step));
}

WriteTransaction::WriteTransaction(WriteTransaction&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), step_(std::move(other.step_)) {}

WriteTransaction::~WriteTransaction() { rollback(); }

Status WriteTransaction::commit() {
  if (db_ == nullptr) return Ok();
  auto committed = db_->exec("COMMIT");
  if (!committed.ok()) {
    rollback();
    return Error{step_ + " commit: " + committed.error()};
  }
  db_ = nullptr;
  return Ok();
}

void WriteTransaction::rollback() {
  if (db_ == nullptr) return;
  // A failed statement may already have ended the transaction; only a live one is rolled back.
  if (sqlite3_get_autocommit(db_->raw()) == 0) (void)db_->exec("ROLLBACK");
  db_ = nullptr;
}

}  // namespace vesperly
