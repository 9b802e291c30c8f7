// Test fixture for the segment, block and gap producers: a fresh store in a temporary home, the
// process's real write queue (started on request, so a test can also show what happens without
// a writer) and a reader that returns stored rows as JSON objects keyed by column name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/app_handle.h"
#include "store/database.h"
#include "store/write_queue.h"
#include "testing/temp_home.h"

namespace vesperly::testing {

class SegmentStoreTest : public ::testing::Test {
 protected:
  // Opened up front: the first open derives the key, which must not eat into a flush's 5 s.
  void SetUp() override { ASSERT_TRUE(ensure_db_connections(app).ok()); }

  void start_writer() { ASSERT_TRUE(start_write_queue(app).ok()); }

  // Every row of `sql` after the queue has written what was sent before.
  std::vector<nlohmann::json> stored_rows(const std::string& sql) {
    flush_write_queue();
    std::vector<nlohmann::json> rows;
    auto db = db_read_lock(app);
    EXPECT_TRUE(db.ok()) << db.error();
    if (!db.ok()) return rows;
    auto stmt = (*db)->prepare(sql);
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    if (!stmt.ok()) return rows;
    for (;;) {
      auto more = stmt->step();
      EXPECT_TRUE(more.ok()) << more.error();
      if (!more.ok() || !*more) break;
      nlohmann::json row = nlohmann::json::object();
      for (int i = 0; i < stmt->column_count(); ++i) {
        const std::string name = stmt->column_name(i);
        switch (stmt->column_type(i)) {
          case 1:  // SQLITE_INTEGER
            row[name] = stmt->column_int64(i);
            break;
          case 2:  // SQLITE_FLOAT
            row[name] = stmt->column_double(i);
            break;
          case 5:  // SQLITE_NULL
            row[name] = nullptr;
            break;
          default:
            row[name] = stmt->column_text(i);
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  TempHome home;
  AppHandle app;
};

}  // namespace vesperly::testing
