#include "activity/column_values.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>

namespace vesperly {
namespace {

// One row of one column holding the given SQL value.
class ColumnValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db.ok()) << db.error();
    db_ = std::move(db).value();
  }

  Statement row_of(const std::string& value_sql) {
    auto stmt = db_.prepare("SELECT " + value_sql + " AS v");
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    auto row = stmt->step();
    EXPECT_TRUE(row.ok() && *row);
    return std::move(stmt).value();
  }

  Connection db_;
};

TEST_F(ColumnValuesTest, integers_come_only_from_integer_storage) {
  EXPECT_EQ(integer_column(row_of("42"), 0).value(), 42);
  auto real = integer_column(row_of("12.5"), 0);
  ASSERT_FALSE(real.ok());
  EXPECT_EQ(real.error(), "column v (index 0): expected integer, found real");
  EXPECT_EQ(integer_column(row_of("'7'"), 0).error(),
            "column v (index 0): expected integer, found text");
  EXPECT_FALSE(integer_column(row_of("NULL"), 0).ok());
  EXPECT_EQ(optional_integer_column(row_of("NULL"), 0).value(), std::nullopt);
}

TEST_F(ColumnValuesTest, reals_accept_integer_storage) {
  EXPECT_DOUBLE_EQ(real_column(row_of("3"), 0).value(), 3.0);
  EXPECT_DOUBLE_EQ(real_column(row_of("2.5"), 0).value(), 2.5);
  EXPECT_FALSE(real_column(row_of("'2.5'"), 0).ok());
  EXPECT_EQ(optional_real_column(row_of("NULL"), 0).value(), std::nullopt);
}

TEST_F(ColumnValuesTest, texts_must_be_text_storage_and_valid_utf8) {
  EXPECT_EQ(text_column(row_of("'caf' || char(233)"), 0).value(), "caf\xc3\xa9");
  EXPECT_EQ(text_column(row_of("5"), 0).error(),
            "column v (index 0): expected text, found integer");
  EXPECT_EQ(text_column(row_of("x'6869'"), 0).error(),
            "column v (index 0): expected text, found blob");
  EXPECT_EQ(text_column(row_of("CAST(x'68ff' AS TEXT)"), 0).error(),
            "column v (index 0): invalid UTF-8");
  EXPECT_EQ(optional_text_column(row_of("NULL"), 0).value(), std::nullopt);
}

}  // namespace
}  // namespace vesperly
