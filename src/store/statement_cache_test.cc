// The connection's cache of prepared statements (Connection::prepare_cached).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "store/sqlite.h"

namespace vesperly {
namespace {

class StatementCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened.ok());
    db = std::move(opened).value();
    ASSERT_TRUE(db.exec("CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (1), (2);").ok());
  }
  Connection db;
};

TEST_F(StatementCacheTest, same_text_gives_the_same_statement_reset_and_unbound) {
  auto first = db.prepare_cached("SELECT v, ?1 FROM t ORDER BY v");
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE((*first)->bind_int64(1, 9).ok());
  ASSERT_TRUE(*(*first)->step());
  // Left after one row: the next user starts over, without the old binding.
  auto again = db.prepare_cached("SELECT v, ?1 FROM t ORDER BY v");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*first, *again);
  ASSERT_TRUE(*(*again)->step());
  EXPECT_EQ((*again)->column_int64(0), 1);
  EXPECT_TRUE((*again)->column_is_null(1));
}

TEST_F(StatementCacheTest, a_statement_that_does_not_prepare_is_not_cached) {
  EXPECT_EQ(db.prepare_cached("SELECT * FROM missing").error(), "no such table: missing");
  ASSERT_TRUE(db.exec("CREATE TABLE missing(x)").ok());
  EXPECT_TRUE(db.prepare_cached("SELECT * FROM missing").ok());
}

TEST_F(StatementCacheTest, a_moved_connection_keeps_its_cache) {
  auto stmt = db.prepare_cached("SELECT count(*) FROM t");
  ASSERT_TRUE(stmt.ok());
  Connection moved = std::move(db);
  auto same = moved.prepare_cached("SELECT count(*) FROM t");
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*stmt, *same);
  ASSERT_TRUE(*(*same)->step());
  EXPECT_EQ((*same)->column_int64(0), 2);
}

}  // namespace
}  // namespace vesperly
