// Test helper: runs SQL text on the writer connection of a test's store, failing the test with
// the engine's message. Thread-safety: takes db_write_lock for the one call.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/app_handle.h"
#include "store/database.h"

namespace vesperly::test {

inline void exec_sql(const AppHandle& app, const std::string& sql) {
  auto db = db_write_lock(app);
  ASSERT_TRUE(db.ok()) << db.error();
  auto ran = (*db)->exec(sql);
  ASSERT_TRUE(ran.ok()) << ran.error();
}

}  // namespace vesperly::test
