// One transaction on the writer connection for a body that writes more than one statement, so
// that a failure part way leaves nothing half-applied. Rolled back when it ends uncommitted.
// Thread-safety: used by the one thread that holds db_write_lock, inside that guard's scope.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "store/sqlite.h"

namespace vesperly {

class WriteTransaction {
 public:
  // "BEGIN IMMEDIATE"; the error is "{step} begin: {}" with the engine's message.
  static Result<WriteTransaction> begin(Connection& db, std::string_view step);

  WriteTransaction(WriteTransaction&& other) noexcept;
  WriteTransaction& operator=(WriteTransaction&&) = delete;
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  ~WriteTransaction();

  // "COMMIT"; the error is "{step} commit: {}", and the transaction is then rolled back.
  Status commit();

 private:
  WriteTransaction(Connection* db, std::string step) : db_(db), step_(std::move(step)) {}
  void rollback();

  Connection* db_;  // null once committed, rolled back or moved from
  std::string step_;
};

}  // namespace vesperly
