// Test fixture for the segment, block and gap producers: a fresh store in a temporary home, the
// process's real write queue (started on request, so a test can also show what happens without
// a writer) and a reader that returns stored rows as JSON objects keyed by column name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app_handle.h"
#include "store/database.h"
#include "store/write_queue.h"
#include "testing/stored_rows.h"
#include "testing/temp_home.h"
#include "testing/write_queue_wait.h"

namespace vesperly::test {

class SegmentStoreTest : public ::testing::Test {
 protected:
  // Opened up front: the first open derives the key, which must not eat into a flush's 5 s.
  void SetUp() override { ASSERT_TRUE(ensure_db_connections(app).ok()); }
  // The writer commits what is queued and is joined while the home still exists.
  void TearDown() override { app.stop(); }

  void start_writer() { ASSERT_TRUE(start_write_queue(app).ok()); }

  // Every row of `sql` after the queue has written what was sent before (when a writer runs).
  std::vector<nlohmann::json> stored_rows(const std::string& sql) {
    flush_write_queue_patiently(app);
    auto db = db_read_lock(app);
    EXPECT_TRUE(db.ok()) << db.error();
    if (!db.ok()) return {};
    return query_rows(**db, sql, RowShape::kObjects);
  }

  TempHome home;
  AppHandle app;
};

}  // namespace vesperly::test
