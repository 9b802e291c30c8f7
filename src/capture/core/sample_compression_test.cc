#include "capture/core/sample_compression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/database.h"
#include "testing/fake_clock.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

constexpr int64_t kNow = 1'709'337'540'000;

class SampleCompression : public ::testing::Test {
 protected:
  void exec(const std::string& sql) {
    auto db = db_write_lock(app_);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE((*db)->exec(sql).ok());
  }
  // compressed_at_ms of every row, NULL as -1.
  std::vector<int64_t> stamps() {
    std::vector<int64_t> out;
    auto db = db_write_lock(app_);
    auto stmt =
        (*db)->prepare("SELECT coalesce(compressed_at_ms, -1) FROM raw_samples ORDER BY id");
    while (stmt.ok() && *stmt->step()) out.push_back(stmt->column_int64(0));
    return out;
  }

  test::TempHome home_;
  AppHandle app_;
  test::FakeClock clock_{kNow};
};

TEST_F(SampleCompression, stamps_only_pending_rows_and_replies_zero_either_way) {
  auto empty = compress_drain(app_, clock_);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, 0);

  for (const char* compressed : {"NULL", "5", "NULL"}) {
    exec(
        std::string("INSERT INTO raw_samples(ts_ms, source_type, capture_level, idle_seconds, "
                    "normalized_key, compressed_at_ms) VALUES(1, 'app', 'deep_context', 0, 'k', ") +
        compressed + ")");
  }
  auto drained = compress_drain(app_, clock_);
  ASSERT_TRUE(drained.ok()) << drained.error();
  EXPECT_EQ(*drained, 0);
  EXPECT_EQ(stamps(), (std::vector<int64_t>{kNow, 5, kNow}));
}

TEST_F(SampleCompression, a_failed_update_is_reported) {
  exec(
      "INSERT INTO raw_samples(ts_ms, source_type, capture_level, idle_seconds, normalized_key) "
      "VALUES(1, 'app', 'deep_context', 0, 'k');"
      "CREATE TRIGGER refuse BEFORE UPDATE ON raw_samples BEGIN SELECT RAISE(ABORT, 'no'); END");
  auto drained = compress_drain(app_, clock_);
  ASSERT_FALSE(drained.ok());
  EXPECT_EQ(drained.error(), "compress_drain: no");
}

}  // namespace
}  // namespace vesperly
