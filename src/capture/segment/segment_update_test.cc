#include "capture/segment/segment_update.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "capture/segment/segment_recovery.h"
#include "capture/segment/segment_signature.h"
#include "store/block_statements.h"
#include "store/icon_requests.h"
#include "testing/capture_tick_test_support.h"
#include "testing/metadata_json.h"

namespace vesperly {
namespace {

using nlohmann::json;

class SegmentUpdate : public test::CaptureTickTest {
 protected:
  CaptureSnapshot window(const std::string& app, const std::string& title, int64_t idle = 5) {
    CaptureSnapshot s;
    s.timestamp_ms = now();
    s.source_type = "app";
    s.app_name = app;
    s.title = title;
    s.capture_level = "domain_and_title";
    s.idle_seconds = idle;
    s.is_frontmost_window = true;
    return s;
  }
  // One tick's update for `snapshot` at the current time, `ms` after the previous one.
  void see(CaptureSnapshot snapshot, int64_t after_ms = 0) {
    advance(after_ms);
    snapshot.timestamp_ms = now();
    Status status = update_open_segment(app, snapshot, segment_signature(snapshot), now(), *env_);
    ASSERT_TRUE(status.ok()) << status.error();
  }
};

TEST_F(SegmentUpdate, first_sighting_starts_and_saves_a_segment) {
  see(window("Code", "main.cc"));
  auto rows = stored_segment();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["app_name"], "Code");
  EXPECT_EQ(rows[0]["started_at_ms"], kStartMs);
  EXPECT_EQ(rows[0]["checkpoint_count"], 0);
}

TEST_F(SegmentUpdate, a_window_seen_once_is_absorbed_into_the_next_segment) {
  see(window("Code", "main.cc"));
  see(window("Notes", "plan"), 120'000);  // long after, yet its own span was 0 ms
  EXPECT_TRUE(blocks().empty());
  auto open = open_segment();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->app_name, "Notes");
  EXPECT_EQ(open->started_at_ms, kStartMs);
  EXPECT_EQ(open->switch_count, 1);
}

TEST_F(SegmentUpdate, a_segment_seen_for_three_seconds_is_closed_as_a_context_switch) {
  see(window("Code", "main.cc"));
  see(window("Code", "main.cc"), 3'000);
  see(window("Notes", "plan"), 2'000);
  auto stored = blocks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["ended_by"], "context_switch");
  EXPECT_EQ(stored[0]["app_name"], "Code");
  EXPECT_EQ(stored[0]["started_at_ms"], kStartMs);
  EXPECT_EQ(stored[0]["ended_at_ms"], kStartMs + 3'000);
  EXPECT_EQ(open_segment()->started_at_ms, kStartMs + 5'000);
  EXPECT_EQ(open_segment()->switch_count, 0);
}

// Between checkpoints the stored row follows the ticks, so a process killed now loses at most
// the tick in flight; the checkpoint itself still falls due only after its interval.
TEST_F(SegmentUpdate, every_tick_between_checkpoints_stores_its_last_seen_time) {
  see(window("Chrome", "Inbox"));
  see(window("Chrome", "Inbox"), 2'000);
  see(window("Chrome", "Inbox"), 2'000);
  auto rows = stored_segment();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["last_seen_at_ms"], kStartMs + 4'000);
  EXPECT_EQ(rows[0]["last_checkpoint_at_ms"], kStartMs);
  EXPECT_EQ(rows[0]["checkpoint_count"], 0);
}

// What a killed process left is resumed at the next start. Its span ends at its last stored
// stamp, so even a short one must keep its own start rather than give it to the next window.
TEST_F(SegmentUpdate, a_resumed_segment_is_never_absorbed_into_the_next_window) {
  // As a killed process left it: started, then stamped by one more tick 1.5 s later.
  const CaptureSnapshot chrome = window("Chrome", "Inbox");
  OpenSegment left = open_segment_from_snapshot(chrome, segment_signature(chrome));
  left.last_seen_at_ms = kStartMs + 1'500;
  {
    auto db = db_write_lock(app);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(save_segment(**db, left).ok());
  }
  advance(20'000);
  {
    auto db = db_write_lock(app);
    ASSERT_TRUE(db.ok());
    auto recovered = flush_segment_to_block(**db, app, icon_requests(app));
    ASSERT_TRUE(recovered.ok()) << recovered.error();
    ASSERT_EQ(*recovered, SegmentRecovery::kResumed);
  }

  see(window("Zed", "main.rs"), 1'000);
  auto stored = blocks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["app_name"], "Chrome");
  EXPECT_EQ(stored[0]["ended_by"], "context_switch");
  EXPECT_EQ(stored[0]["started_at_ms"], kStartMs);
  auto open = open_segment();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->app_name, "Zed");
  EXPECT_EQ(open->started_at_ms, now());
  EXPECT_EQ(open->switch_count, 0);
}

TEST_F(SegmentUpdate, a_changing_counter_in_the_title_extends_with_the_new_raw_title) {
  see(window("Excel", "Budget.xlsx - Excel (3)"));
  see(window("Excel", "Budget.xlsx - Excel (4)"), 2'000);
  EXPECT_TRUE(blocks().empty());
  EXPECT_EQ(open_segment()->title, "Budget.xlsx - Excel (4)");
  EXPECT_EQ(open_segment()->last_seen_at_ms, kStartMs + 2'000);
}

TEST_F(SegmentUpdate, idle_of_six_hundred_seconds_closes_the_segment_with_an_idle_gap) {
  see(window("Code", "main.cc"));
  see(window("Code", "main.cc", 599), 10'000);
  ASSERT_TRUE(open_segment());
  const int64_t seen = now();
  see(window("Code", "main.cc", 600), 10'000);
  EXPECT_FALSE(open_segment());
  auto stored = blocks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["ended_by"], "idle_away");
  EXPECT_EQ(gaps(),
            (std::vector<json>{
                {{"started_at_ms", seen}, {"ended_at_ms", now()}, {"gap_type", "idle_long"}}}));
}

struct CheckpointCase {
  const char* name;
  int64_t idle;
  bool is_private;
  int64_t interval;
};

class Checkpoints : public SegmentUpdate, public ::testing::WithParamInterface<CheckpointCase> {};

TEST_P(Checkpoints, fall_due_after_the_interval_from_the_last_one) {
  CaptureSnapshot s = window("Code", "main.cc", GetParam().idle);
  s.is_private = GetParam().is_private;
  see(s);
  see(s, GetParam().interval - 1);
  EXPECT_EQ(open_segment()->checkpoint_count, 0);
  see(s, 1);
  EXPECT_EQ(open_segment()->checkpoint_count, 1);
  EXPECT_EQ(open_segment()->last_checkpoint_at_ms, kStartMs + GetParam().interval);
  auto rows = stored_segment();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["checkpoint_count"], 1);
  EXPECT_EQ(rows[0]["last_seen_at_ms"], kStartMs + GetParam().interval);
}

INSTANTIATE_TEST_SUITE_P(Intervals, Checkpoints,
                         ::testing::Values(CheckpointCase{"active", 5, false, 180'000},
                                           CheckpointCase{"quiet", 300, false, 600'000},
                                           CheckpointCase{"idle_299", 299, false, 180'000},
                                           CheckpointCase{"private", 0, true, 600'000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SegmentUpdate, block_interaction_totals_cover_the_whole_block) {
  json counters = {{"keyDown", 100}, {"leftMouseDown", 10}};
  auto desk = [&] { desktop({{"inputMonitoring", true}, {"inputCounters", counters}}); };
  desk();
  CaptureSnapshot s = window("Code", "main.cc");
  s.metadata = test::metadata_of(json{{"windowTitle", "main.cc"}});
  see(s);  // the baseline
  counters["keyDown"] = 150;
  desk();
  see(s, 2'000);
  counters["keyDown"] = 160;
  desk();
  see(s, 2'000);
  // Each tick brings fresh metadata; the totals gathered before must survive it.
  ASSERT_TRUE(open_segment()->metadata);
  const json metadata = test::metadata_json(*open_segment()->metadata);
  ASSERT_TRUE(metadata.contains("interactionPrimitiveSummary")) << metadata.dump();
  const json totals = metadata.at("interactionPrimitiveSummary");
  EXPECT_EQ(totals["keypressCount"], 60);
  EXPECT_EQ(totals["typingBurstCount"], 4);  // ceil(50 / 24) + ceil(10 / 24)
  EXPECT_EQ(metadata.at("interactionSource"), "native_input");

  counters["keyDown"] = 165;
  desk();
  see(window("Notes", "plan"), 2'000);
  auto stored = blocks();
  ASSERT_EQ(stored.size(), 1u);
  json block_metadata = json::parse(stored[0]["metadata_json"].get<std::string>());
  EXPECT_EQ(block_metadata["interactionPrimitiveSummary"]["keypressCount"], 65);
}

TEST_F(SegmentUpdate, a_poisoned_segment_lock_fails_the_update) {
  try {
    auto slot = open_segment_slot(app).lock("test");
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  CaptureSnapshot s = window("Code", "main.cc");
  Status status = update_open_segment(app, s, segment_signature(s), now(), *env_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "segment lock: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace vesperly
