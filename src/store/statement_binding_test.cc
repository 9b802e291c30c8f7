// Binding a statement's parameters in one call (Statement::bind_all), the scoped reset and the
// step-prefixed early return.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "store/sqlite.h"

namespace vesperly {
namespace {

class StatementBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened.ok());
    db = std::move(opened).value();
  }

  // typeof() and quote() of each bound parameter, joined: what the engine received.
  template <typename... Args>
  std::string bound(const Args&... args) {
    std::string sql = "SELECT ''";
    for (size_t i = 1; i <= sizeof...(Args); ++i) {
      sql += " || typeof(?" + std::to_string(i) + ") || ':' || quote(?" + std::to_string(i) +
             ") || ' '";
    }
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    Status status = stmt->bind_all(args...);
    EXPECT_TRUE(status.ok()) << status.error();
    auto row = stmt->step();
    EXPECT_TRUE(row.ok() && *row);
    return stmt->column_text(0);
  }

  Connection db;
};

TEST_F(StatementBindingTest, each_argument_binds_by_its_type_in_order) {
  const std::string owned = "owned";
  const std::optional<std::string> no_text;
  const std::optional<int64_t> some_count = 7;
  EXPECT_EQ(bound(int64_t{-3}, 2.5, owned, std::string_view("view"), "literal"),
            "integer:-3 real:2.5 text:'owned' text:'view' text:'literal' ");
  EXPECT_EQ(bound(true, 'A', uint32_t{4000000000u}),
            "integer:1 integer:65 integer:4000000000 ");
  EXPECT_EQ(bound(no_text, some_count, std::nullopt, nullptr, std::optional<double>(0.5)),
            "null:NULL integer:7 null:NULL null:NULL real:0.5 ");
}

TEST_F(StatementBindingTest, the_first_failure_is_returned_with_the_steps_prefix) {
  auto run = [&]() -> Status {
    auto stmt = db.prepare("SELECT ?1");
    if (!stmt.ok()) return Error{stmt.error()};
    VSP_RETURN_IF_ERROR_AT("read_one bind", stmt->bind_all(1, 2));
    return Ok();
  };
  Status status = run();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "read_one bind: column index out of range");
}

TEST_F(StatementBindingTest, a_scoped_reset_leaves_no_statement_mid_step) {
  ASSERT_TRUE(db.exec("CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (1), (2);").ok());
  auto stmt = db.prepare_cached("SELECT v FROM t ORDER BY v");
  ASSERT_TRUE(stmt.ok());
  {
    ResetOnExit reset(*stmt);
    ASSERT_TRUE(*(*stmt)->step());
    EXPECT_EQ((*stmt)->column_int64(0), 1);
  }
  // Reset by the scope, the statement starts over at the first row.
  ASSERT_TRUE(*(*stmt)->step());
  EXPECT_EQ((*stmt)->column_int64(0), 1);
}

}  // namespace
}  // namespace vesperly
