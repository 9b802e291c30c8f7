// The metadata bytes capture stores, from a run of the simulator's working session through the
// real tick, write queue and store: the stored texts must stay exactly what the checked-in file
// holds, and the block metadata codec must give every one of them back byte for byte.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "activity/activity_block.h"
#include "base/json_text.h"
#include "bridge/block_intake.h"
#include "bridge/extension_drain.h"
#include "bridge/extension_state.h"
#include "capture/segment/segment_flush.h"
#include "metadata/block_metadata.h"
#include "metadata/metadata_lookups.h"
#include "platform/own_program.h"
#include "testing/capture_tick_test_support.h"

namespace vesperly::test {
namespace {

using nlohmann::json;

std::filesystem::path scenario_dir() { return beside_own_program(VESPERLY_SCENARIO_DIR); }
std::filesystem::path golden_file(const char* name = "working_session_metadata.txt") {
  return beside_own_program(VESPERLY_TESTDATA_DIR) / name;
}

class CapturedMetadata : public CaptureTickTest {
 protected:
  // The simulator places a session by real time, so each tick is shown the step anew: a slow
  // tick on a loaded machine must not move it on to the next step.
  void show_step(const std::filesystem::path& file, double at_seconds) {
    const int64_t wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    desktop({{"scenario", file.string()},
             {"scenarioStartedAtMs", wall - static_cast<int64_t>(at_seconds * 1000) - 500},
             {"inputMonitoring", true},
             {"monitors",
              {{{"name", "Built-in Retina Display"}, {"x", 0}, {"y", 0}, {"w", 1512},
                {"h", 982}}}}});
  }

  // Every step of the working session for `ticks_per_step` ticks of five seconds, then the stop's
  // flush; answers the stored metadata texts, oldest block first.
  std::vector<std::string> run_working_session(int ticks_per_step) {
    const std::filesystem::path file = scenario_dir() / "working-session.json";
    std::ifstream in(file);
    const json scenario = json::parse(in);
    for (const json& step : scenario["steps"]) {
      const double at = step.value("at", 0.0);
      for (int i = 0; i < ticks_per_step; ++i) {
        show_step(file, at);
        (void)tick();
        advance(5'000);
      }
    }
    EXPECT_TRUE(flush_open_segment(app, EndedBy(FlushReason::kAppExit)).ok());
    std::vector<std::string> texts;
    for (const json& row : stored_rows("SELECT metadata_json FROM activity_blocks_local "
                                       "ORDER BY started_at_ms, id")) {
      texts.push_back(row["metadata_json"].is_string() ? row["metadata_json"].get<std::string>()
                                                       : std::string("<null>"));
    }
    return texts;
  }
};

std::vector<std::string> golden_texts(const char* name = "working_session_metadata.txt") {
  std::ifstream in(golden_file(name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(CapturedMetadata, a_working_session_stores_the_same_bytes) {
  const std::vector<std::string> stored = run_working_session(6);
  ASSERT_GT(stored.size(), 3u);
  // Each run has its own temporary home, which the paths of the simulated documents name.
  const std::string home_path = home.home().string();
  std::vector<std::string> placed;
  for (std::string text : stored) {
    for (size_t at = text.find(home_path); at != std::string::npos;
         at = text.find(home_path, at)) {
      text.replace(at, home_path.size(), "$HOME");
    }
    placed.push_back(std::move(text));
  }
  if (std::getenv("VESPERLY_WRITE_GOLDEN") != nullptr) {
    std::ofstream out(golden_file());
    for (const std::string& text : placed) out << text << '\n';
  }
  EXPECT_EQ(placed, golden_texts());

  for (const std::string& text : stored) {
    SCOPED_TRACE(text);
    // The plain library's reading and writing is the form the texts were always stored in.
    const json value = json::parse(text);
    EXPECT_EQ(json_text(value), text);
    auto decoded = decode_block_metadata(text);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(encode_block_metadata(*decoded), text);

    // The row reader's parts are what the resolver's lookups read from the whole value.
    ActivityBlock block;
    block.metadata_json = text;
    lift_metadata_members(block);
    EXPECT_EQ(block.resolved_context.has_value(), lookup_resolved_context(&value).has_value());
    if (block.resolved_context) {
      EXPECT_EQ(**block.resolved_context, *lookup_resolved_context(&value));
    }
    EXPECT_EQ(block.resolution_meta.has_value(), lookup_resolution_meta(&value).has_value());
    if (block.resolution_meta) {
      EXPECT_EQ(**block.resolution_meta, *lookup_resolution_meta(&value));
    }
    EXPECT_EQ(block.visible_contexts.has_value(), lookup_visible_contexts(&value).has_value());
    if (block.visible_contexts) {
      EXPECT_EQ(**block.visible_contexts, *lookup_visible_contexts(&value));
    }
    EXPECT_EQ(block.surface_kind, lookup_surface_kind(&value));
  }
}

// The blocks the browser extension recorded itself take another road to the store: the bridge's
// intake, its buffer and the drain. Their metadata must stay the same bytes as well.
TEST_F(CapturedMetadata, extension_blocks_store_the_same_bytes) {
  const int64_t ended = now();
  auto block = [&](const std::string& id, json members) {
    members["localBlockId"] = id;
    members["startedAtMs"] = ended - 120'000;
    members["endedAtMs"] = ended;
    members["day"] = "2023-11-14";
    return members;
  };
  const json body = {
      {"blocks",
       {block("ext_a", {{"appName", "Google Chrome"},
                        {"title", "Pull request \u00b7 orbit-api"},
                        {"url", "https://github.com/acme/orbit-api/pull/7"},
                        {"domain", "github.com"},
                        {"favIconUrl", "https://github.com/favicon.ico"},
                        {"tabGroupName", "Review"},
                        {"durationMinutes", 2.4},
                        {"switchCount", 3},
                        {"interactionShape", "reading"},
                        {"interactionMode", "scroll"},
                        {"interactionConfidence", 0.625},
                        {"interactionSource", "extension"},
                        {"interactionEvidence", {{"scrolls", 12}, {"keys", 0}}},
                        {"webAppContext", {{"app", "github"}, {"kind", "pull_request"}}}}),
        block("ext_b", {{"browserName", "Arc"},
                        {"title", "Docs"},
                        {"url", "https://docs.example/a?b=\"c\""},
                        {"interactionConfidence", 1},
                        {"interactionEvidence", nullptr}}),
        block("ext_c", {{"title", ""}})}}};
  ExtensionState state;
  ASSERT_EQ(handle_extension_blocks(app, state, body.dump(), *clock_).body,
            R"({"accepted":3})");
  drain_extension_blocks(app, state, *clock_);
  std::vector<std::string> stored;
  for (const json& row : stored_rows("SELECT metadata_json FROM activity_blocks_local "
                                     "ORDER BY local_block_id")) {
    stored.push_back(row["metadata_json"].is_string() ? row["metadata_json"].get<std::string>()
                                                      : std::string("<null>"));
  }
  ASSERT_EQ(stored.size(), 3u);
  if (std::getenv("VESPERLY_WRITE_GOLDEN") != nullptr) {
    std::ofstream out(golden_file("extension_blocks_metadata.txt"));
    for (const std::string& text : stored) out << text << '\n';
  }
  EXPECT_EQ(stored, golden_texts("extension_blocks_metadata.txt"));
  for (const std::string& text : stored) {
    SCOPED_TRACE(text);
    EXPECT_EQ(json_text(json::parse(text)), text);
    auto decoded = decode_block_metadata(text);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(encode_block_metadata(*decoded), text);
  }
}

}  // namespace
}  // namespace vesperly::test
