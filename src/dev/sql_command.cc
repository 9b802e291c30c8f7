// `vesperly-dev sql "SELECT ..."`: opens the store the way the program does (keychain passphrase,
// both connections) and prints each row of the query, run on the read-only reader, as one JSON
// object per line with the columns in query order.
#include <sqlite3.h>

#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "dev/commands.h"
#include "store/database.h"
#include "base/json_text.h"

namespace vesperly::dev {

int sql_command(const Args& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: vesperly-dev sql \"SELECT ...\"\n");
    return 2;
  }
  AppHandle app;
  RuntimeStopGuard stop_at_end(app);
  auto db = db_read_lock(app);
  if (!db.ok()) {
    std::fprintf(stderr, "vesperly-dev: %s\n", db.error().c_str());
    return 1;
  }
  auto stmt = (*db)->prepare(args[0]);
  if (!stmt.ok()) {
    std::fprintf(stderr, "vesperly-dev: sql: %s\n", stmt.error().c_str());
    return 1;
  }
  for (;;) {
    auto row = stmt->step();
    if (!row.ok()) {
      std::fprintf(stderr, "vesperly-dev: sql: %s\n", row.error().c_str());
      return 1;
    }
    if (!*row) break;
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    for (int i = 0; i < stmt->column_count(); ++i) {
      auto& cell = line[stmt->column_name(i)];
      switch (stmt->column_type(i)) {
        case SQLITE_INTEGER: cell = stmt->column_int64(i); break;
        case SQLITE_FLOAT: cell = stmt->column_double(i); break;
        case SQLITE_NULL: cell = nullptr; break;
        default: cell = stmt->column_text(i); break;
      }
    }
    std::cout << json_text(line) << '\n';
  }
  return 0;
}

}  // namespace vesperly::dev
