#include "views/local_home_summary.h"

#include <gtest/gtest.h>

#include <string>

#include "base/local_day.h"
#include "bridge/extension_state.h"
#include "store/database.h"
#include "testing/fake_clock.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

constexpr int64_t kLocalHomeMinute = 60'000;

TEST(LocalHomeSummary, summarises_todays_stored_blocks_after_draining_the_extension) {
  test::TempHome home;
  AppHandle app;
  ASSERT_TRUE(ensure_db_connections(app).ok());
  test::FakeClock clock(1'700'000'000'000);
  const int64_t midnight = local_day_window_at(clock.now_ms()).start_ms;
  clock.set_now_ms(midnight + 12 * 60 * kLocalHomeMinute);
  {
    auto db = db_write_lock(app);
    ASSERT_TRUE(db.ok());
    for (auto [id, start] : {std::pair<std::string, int64_t>{"today", midnight + 60 * kLocalHomeMinute},
                             {"yesterday", midnight - 60 * kLocalHomeMinute}}) {
      ASSERT_TRUE((*db)
                      ->exec("INSERT INTO activity_blocks_local(local_block_id, started_at_ms, "
                             "ended_at_ms, duration_minutes, source_type, app_name, capture_level, "
                             "created_at_ms, target_category) VALUES('" +
                             id + "', " + std::to_string(start) + ", " +
                             std::to_string(start + 25 * kLocalHomeMinute) +
                             ", 25, 'app', 'Code', 'deep_context', 1, 'deep_work')")
                      .ok());
    }
  }
  BufferedExtensionBlock buffered;
  buffered.local_block_id = "ext";
  append_extension_blocks(extension_state(app), {buffered});

  auto summary = get_local_home_summary_blocking(app, clock);
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(summary->metrics.active_time_minutes, 25);
  EXPECT_EQ(summary->metrics.focus_quality_score, 65);
  EXPECT_TRUE((*extension_state(app).block_buffer.lock("test"))->empty());
}

}  // namespace
}  // namespace vesperly
