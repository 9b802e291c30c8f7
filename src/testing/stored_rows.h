// Test support: the rows of a query as JSON values, so a test can compare what was stored with
// one expected literal. Integers and reals keep their storage type, NULL is null, text and
// blobs are strings.
// Thread-safety: as for the Statement or Connection given (the caller holds its lock).
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "store/sqlite.h"

namespace vesperly::test {

inline nlohmann::json column_value(const Statement& stmt, int i) {
  switch (stmt.column_type(i)) {
    case 1:  // SQLITE_INTEGER
      return stmt.column_int64(i);
    case 2:  // SQLITE_FLOAT
      return stmt.column_double(i);
    case 5:  // SQLITE_NULL
      return nullptr;
    default:
      return stmt.column_text(i);
  }
}

// The current row as an array of its columns.
inline nlohmann::json row_values(const Statement& stmt) {
  nlohmann::json row = nlohmann::json::array();
  for (int i = 0; i < stmt.column_count(); ++i) row.push_back(column_value(stmt, i));
  return row;
}

// The current row as an object keyed by column name.
inline nlohmann::json row_object(const Statement& stmt) {
  nlohmann::json row = nlohmann::json::object();
  for (int i = 0; i < stmt.column_count(); ++i) row[stmt.column_name(i)] = column_value(stmt, i);
  return row;
}

// Every row of `sql`, each as an array (kObjects: an object keyed by column name); a failed
// prepare or step fails the test and ends the list.
enum class RowShape { kArrays, kObjects };
inline std::vector<nlohmann::json> query_rows(Connection& db, const std::string& sql,
                                              RowShape shape = RowShape::kArrays) {
  std::vector<nlohmann::json> rows;
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt.ok()) << stmt.error();
  if (!stmt.ok()) return rows;
  for (;;) {
    auto more = stmt->step();
    EXPECT_TRUE(more.ok()) << more.error();
    if (!more.ok() || !*more) break;
    rows.push_back(shape == RowShape::kObjects ? row_object(*stmt) : row_values(*stmt));
  }
  return rows;
}

}  // namespace vesperly::test
