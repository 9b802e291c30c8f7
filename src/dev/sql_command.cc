// `vesperly-dev sql "SELECT ...; SELECT ..."`: opens the store the way the program does (keychain
// passphrase, both connections) and runs every statement of the text in order on the read-only
// reader, printing each row as one JSON object per line with the columns in query order. A
// statement that fails stops the run there, naming its place.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


#include "dev/commands.h"
#include "store/database.h"
#include "base/json_text.h"

namespace vesperly::dev {
namespace {

// The statements of `sql` in order, each as its own text; blank and comment-only parts are left
// out. The engine itself finds where each statement ends, so a ";" inside a text literal or a
// comment does not split one.
Result<std::vector<std::string>> split_statements(sqlite3* db, std::string_view sql) {
  std::vector<std::string> statements;
  const char* at = sql.data();
  const char* end = sql.data() + sql.size();
  while (at < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, at, static_cast<int>(end - at), &stmt, &tail);
    if (rc != SQLITE_OK) {
      if (stmt != nullptr) sqlite3_finalize(stmt);
      return Error{"statement " + std::to_string(statements.size() + 1) + ": " +
                   sqlite3_errmsg(db)};
    }
    if (stmt != nullptr) {
      statements.emplace_back(at, static_cast<size_t>(tail - at));
      sqlite3_finalize(stmt);
    }
    if (tail == nullptr || tail <= at) break;
    at = tail;
  }
  return statements;
}

// One row as a JSON object, members in column order. A name that repeats keeps its first place
// and takes the later column's value, as an object keyed by name would.
std::string row_line(const Statement& stmt) {
  std::vector<std::pair<std::string, std::string>> cells;
  for (int i = 0; i < stmt.column_count(); ++i) {
    std::string value;
    switch (stmt.column_type(i)) {
      case SQLITE_INTEGER: append_json_integer(stmt.column_int64(i), value); break;
      case SQLITE_FLOAT: append_json_number(stmt.column_double(i), value); break;
      case SQLITE_NULL: value = "null"; break;
      default: append_json_string(stmt.column_text(i), value); break;
    }
    std::string name = stmt.column_name(i);
    auto same = std::find_if(cells.begin(), cells.end(),
                             [&](const auto& cell) { return cell.first == name; });
    if (same != cells.end()) {
      same->second = std::move(value);
    } else {
      cells.emplace_back(std::move(name), std::move(value));
    }
  }
  JsonObjectWriter line;
  for (const auto& [name, value] : cells) line.add_raw(name, value);
  return line.text();
}

}  // namespace

int sql_command(const Args& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: vesperly-dev sql \"SELECT ...[; SELECT ...]\"\n");
    return 2;
  }
  AppHandle app;
  RuntimeStopGuard stop_at_end(app);
  auto db = db_read_lock(app);
  if (!db.ok()) {
    std::fprintf(stderr, "vesperly-dev: %s\n", db.error().c_str());
    return 1;
  }
  Result<std::vector<std::string>> statements = split_statements((*db)->raw(), args[0]);
  if (!statements.ok()) {
    std::fprintf(stderr, "vesperly-dev: sql: %s\n", statements.error().c_str());
    return 1;
  }
  for (size_t n = 0; n < statements->size(); ++n) {
    const std::string place = statements->size() > 1 ? "statement " + std::to_string(n + 1) + ": " : "";
    auto stmt = (*db)->prepare((*statements)[n]);
    if (!stmt.ok()) {
      std::fprintf(stderr, "vesperly-dev: sql: %s%s\n", place.c_str(), stmt.error().c_str());
      return 1;
    }
    for (;;) {
      auto row = stmt->step();
      if (!row.ok()) {
        std::fprintf(stderr, "vesperly-dev: sql: %s%s\n", place.c_str(), row.error().c_str());
        return 1;
      }
      if (!*row) break;
      std::cout << row_line(*stmt) << '\n';
    }
  }
  return 0;
}

}  // namespace vesperly::dev
