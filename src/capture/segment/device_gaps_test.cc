#include "capture/segment/device_gaps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/json_text.h"
#include "capture/core/capture_revision.h"
#include "testing/fake_clock.h"
#include "testing/segment_store_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;

class DeviceGaps : public test::SegmentStoreTest {
 protected:
  // Rows written straight into the table, for the reader's own cases.
  void insert_rows(const std::string& values) {
    auto db = db_write_lock(app);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE((*db)
                    ->exec("INSERT INTO device_gaps(gap_id, started_at_ms, ended_at_ms, gap_type, "
                           "created_at_ms) VALUES " +
                           values)
                    .ok());
  }

  json read_gaps(int64_t since_ms) {
    auto gaps = get_device_gaps(app, since_ms);
    EXPECT_TRUE(gaps.ok()) << gaps.error();
    return gaps.ok() ? json::parse(json_array_text(*gaps)) : json();
  }
};

TEST_F(DeviceGaps, a_recorded_gap_is_stored_as_given_with_the_next_revision) {
  start_writer();
  const test::FakeClock clock(1'700'000'600'000);
  const uint64_t before = capture_revision(app);
  record_device_gap(app, 1'700'000'000'000, 1'700'000'590'000, GapType::kIdleLong, clock);
  // Bounds the wrong way round are kept: the caller chose them.
  record_device_gap(app, 1'700'000'300'000, 1'700'000'200'000, GapType::kStaleRecovery, clock);
  EXPECT_EQ(capture_revision(app), before + 2);

  const auto rows = stored_rows("SELECT * FROM device_gaps ORDER BY started_at_ms");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_THAT(rows[0]["gap_id"].get<std::string>(), ::testing::MatchesRegex("gap_[0-9]+_[0-9]+"));
  EXPECT_NE(rows[0]["gap_id"], rows[1]["gap_id"]);
  EXPECT_EQ(rows[0]["started_at_ms"], 1'700'000'000'000);
  EXPECT_EQ(rows[0]["ended_at_ms"], 1'700'000'590'000);
  EXPECT_EQ(rows[0]["gap_type"], "idle_long");
  EXPECT_EQ(rows[0]["created_at_ms"], 1'700'000'600'000);
  EXPECT_EQ(rows[1]["started_at_ms"], 1'700'000'300'000);
  EXPECT_EQ(rows[1]["ended_at_ms"], 1'700'000'200'000);
}

TEST_F(DeviceGaps, a_gap_without_a_writer_is_not_stored_but_takes_its_revision) {
  const uint64_t before = capture_revision(app);
  record_device_gap(app, 1, 2, GapType::kDeviceSleep);
  EXPECT_EQ(capture_revision(app), before + 1);
  EXPECT_TRUE(stored_rows("SELECT * FROM device_gaps").empty());
}

TEST_F(DeviceGaps, the_reply_lists_gaps_from_the_given_start_latest_first_in_name_order) {
  insert_rows(
      "('gap_a', 100, 200, 'lid_closed', 300), ('gap_b', 500, 400, 'screen_locked', 600), "
      "('gap_c', 99, 100, 'device_sleep', 101)");
  EXPECT_EQ(json_text(read_gaps(100)),
            R"([{"createdAtMs":600,"endedAtMs":400,"gapId":"gap_b","gapType":"screen_locked",)"
            R"("startedAtMs":500},{"createdAtMs":300,"endedAtMs":200,"gapId":"gap_a",)"
            R"("gapType":"lid_closed","startedAtMs":100}])");
  EXPECT_EQ(read_gaps(501), json::array());
}

TEST_F(DeviceGaps, the_reply_holds_the_500_latest_gaps) {
  std::string values;
  for (int i = 0; i < 600; ++i) {
    values += fmt::format("{}('gap_{}', {}, {}, 'device_sleep', 0)", i ? ", " : "", i, 1000 + i,
                          2000 + i);
  }
  insert_rows(values);
  const json gaps = read_gaps(0);
  ASSERT_EQ(gaps.size(), 500u);
  EXPECT_EQ(gaps.front()["startedAtMs"], 1599);
  EXPECT_EQ(gaps.back()["startedAtMs"], 1100);
}

TEST_F(DeviceGaps, a_row_that_does_not_read_as_a_gap_is_left_out) {
  insert_rows("('gap_text', 'soon', 200, 'lid_closed', 300), ('gap_ok', 150, 250, 'idle_long', 1)");
  const json gaps = read_gaps(0);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0]["gapId"], "gap_ok");
}

TEST(GapType, every_type_reads_back_from_its_text) {
  for (GapType type : {GapType::kDeviceSleep, GapType::kStaleRecovery, GapType::kLidClosed,
                       GapType::kDisplaySleep, GapType::kScreenLocked, GapType::kIdleLong}) {
    EXPECT_EQ(parse_gap_type(gap_type_text(type)), type);
  }
  EXPECT_EQ(gap_type_text(GapType::kIdleLong), "idle_long");
  EXPECT_EQ(parse_gap_type("manual_pause"), std::nullopt);
}

}  // namespace
}  // namespace vesperly
