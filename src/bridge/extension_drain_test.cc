#include "bridge/extension_drain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/extension_state.h"
#include "store/boot_snapshot_cache.h"
#include "store/database.h"
#include "store/write_queue.h"
#include "testing/extension_block_json.h"
#include "testing/fake_clock.h"
#include "testing/temp_home.h"
#include "testing/write_queue_wait.h"

namespace vesperly {
namespace {

constexpr int64_t kNow = 1'700'000'000'000;

BufferedExtensionBlock record(const std::string& id) {
  BufferedExtensionBlock block;
  block.local_block_id = id;
  block.started_at_ms = kNow - 120'000;
  block.ended_at_ms = kNow - 60'000;
  block.duration_minutes = 1.0;
  return block;
}

nlohmann::json text_of(const BufferedExtensionBlock& block,
                       std::optional<std::string> frontmost = std::nullopt) {
  test::FakeClock clock(kNow);
  auto rows = extension_block_rows({block}, frontmost, clock);
  EXPECT_EQ(rows.size(), 1u);
  return test::extension_block_json(rows.at(0));
}

TEST(ExtensionBlockTexts, a_bare_record_gives_the_sixteen_members_and_the_least_metadata) {
  std::string text = test::extension_block_json(
                         extension_block_rows({record("ext-1")}, std::nullopt,
                                              test::FakeClock(kNow))[0])
                         .dump();
  EXPECT_EQ(text,
            R"({"appName":"Browser","captureLevel":"deep_context","createdAtMs":1700000000000,)"
            R"("domain":null,"durationMinutes":1,"endedAtMs":1699999940000,"iconUrl":null,)"
            R"("idleSeconds":0,"localBlockId":"ext-1","localClassification":null,)"
            R"("metadataJson":"{\"detailType\":\"tab\",\"extensionBlockId\":\"ext-1\",)"
            R"(\"extensionEnriched\":true,\"sourceType\":\"extension\"}",)"
            R"("sourceType":"browser","startedAtMs":1699999880000,"switchCount":0,)"
            R"("targetCategory":null,"title":""})");
}

TEST(ExtensionBlockTexts, chrome_is_named_after_the_chromium_browser_in_front) {
  BufferedExtensionBlock chrome = record("c");
  chrome.browser_name = "Google Chrome";
  EXPECT_EQ(text_of(chrome, "Arc")["appName"], "Arc");
  EXPECT_EQ(text_of(chrome, "Google Chrome")["appName"], "Google Chrome");
  EXPECT_EQ(text_of(chrome, std::nullopt)["appName"], "Google Chrome");
  BufferedExtensionBlock brave = record("b");
  brave.browser_name = "Brave Browser";
  EXPECT_EQ(text_of(brave, "Arc")["appName"], "Brave Browser");
}

TEST(ExtensionBlockTexts, durations_round_half_away_from_zero_to_at_least_one_minute) {
  const std::vector<std::pair<double, int64_t>> cases = {
      {0.2, 1},  {0.0, 1},   {-3.0, 1},          {1.5, 2},
      {2.49, 2}, {90.0, 90}, {1e300, INT64_MAX}, {std::nan(""), 1}};
  for (const auto& [minutes, whole] : cases) {
    BufferedExtensionBlock block = record("d");
    block.duration_minutes = minutes;
    EXPECT_EQ(text_of(block)["durationMinutes"].get<int64_t>(), whole) << minutes;
  }
}

TEST(ExtensionBlockTexts, classification_type_wins_the_target_and_meeting_titles_classify) {
  BufferedExtensionBlock meeting = record("m");
  meeting.title = "Weekly sync";
  meeting.domain = "github.com";
  meeting.classification_type = "meeting";
  nlohmann::json out = text_of(meeting);
  EXPECT_EQ(out["localClassification"], "workflow_management");
  EXPECT_EQ(out["targetCategory"], "meeting");
  meeting.classification_type.reset();
  EXPECT_EQ(text_of(meeting)["targetCategory"], "workflow_management");
}

TEST(ExtensionBlockTexts, optional_values_appear_in_the_metadata_in_name_order) {
  BufferedExtensionBlock full = record("f");
  full.browser_name = "Arc";
  full.url = "https://example.com/a";
  full.interaction_confidence = 0.5;
  full.interaction_evidence = nlohmann::json::array({1, 2});
  full.tab_group_name = "Work";
  full.web_app_context = nullptr;
  std::string metadata = text_of(full)["metadataJson"];
  EXPECT_EQ(metadata,
            R"({"browserName":"Arc","browserUrl":"https://example.com/a","detailType":"tab",)"
            R"("extensionBlockId":"f","extensionEnriched":true,"interactionConfidence":0.5,)"
            R"("interactionEvidence":[1,2],"sourceType":"extension","tabGroupName":"Work",)"
            R"("webAppContext":null})");
}

class DrainExtensionBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensure_db_connections(app).ok());
    ASSERT_TRUE(start_write_queue(app).ok());
  }
  void TearDown() override { app.stop(); }
  int64_t stored_blocks() {
    auto db = db_read_lock(app);
    if (!db.ok()) return -1;
    auto stmt = (*db)->prepare("SELECT count(*) FROM activity_blocks_local");
    if (!stmt.ok() || !*stmt->step()) return -1;
    return stmt->column_int64(0);
  }

  test::TempHome home;
  AppHandle app;
  ExtensionState state;
};

TEST_F(DrainExtensionBlocksTest, an_empty_buffer_asks_nothing_and_marks_nothing) {
  int lookups = 0;
  install_frontmost_chromium_lookup(app, [&] {
    ++lookups;
    return std::optional<std::string>();
  });
  uint64_t generation = boot_snapshot_generation(app);
  drain_extension_blocks(app, state);
  EXPECT_EQ(lookups, 0);
  EXPECT_EQ(boot_snapshot_generation(app), generation);
}

TEST_F(DrainExtensionBlocksTest, the_whole_buffer_is_stored_once_and_marks_the_snapshot_once) {
  int lookups = 0;
  install_frontmost_chromium_lookup(app, [&] {
    ++lookups;
    return std::optional<std::string>("Arc");
  });
  append_extension_blocks(state, {record("x1"), record("x2"), record("x3")});
  uint64_t generation = boot_snapshot_generation(app);
  drain_extension_blocks(app, state);
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(boot_snapshot_generation(app), generation + 1);
  EXPECT_TRUE((*state.block_buffer.lock("test"))->empty());
  ASSERT_TRUE(test::flush_write_queue_patiently(app));
  EXPECT_EQ(stored_blocks(), 3);
}

// The intake refuses new blocks while this count is high; one left behind would refuse them for
// the rest of the run.
TEST_F(DrainExtensionBlocksTest, drained_blocks_count_as_queued_until_the_writer_is_done_with_them) {
  std::vector<BufferedExtensionBlock> many;
  // More than one transaction's worth, so the writer carries part of the batch over.
  for (size_t i = 0; i < kExtBlocksPerCycle * 2 + 50; ++i) {
    many.push_back(record("q-" + std::to_string(i)));
  }
  append_extension_blocks(state, std::move(many));
  EXPECT_EQ(extension_blocks_in_flight(state), kExtBlocksPerCycle * 2 + 50);
  drain_extension_blocks(app, state);
  ASSERT_TRUE(test::flush_write_queue_patiently(app));
  EXPECT_EQ(stored_blocks(), static_cast<int64_t>(kExtBlocksPerCycle * 2 + 50));
  EXPECT_EQ(extension_blocks_in_flight(state), 0u);

  // A queue that is gone drops the batch, and the count with it.
  app.stop();
  append_extension_blocks(state, {record("late")});
  drain_extension_blocks(app, state);
  EXPECT_EQ(extension_blocks_in_flight(state), 0u);
}

}  // namespace
}  // namespace vesperly
