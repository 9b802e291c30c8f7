// Which segments and blocks native input summarises and when it asks for the permission, the
// simulated window server's counters, and the interaction members carried into a block's metadata.
#include "capture/segment/native_input.h"

#include <cmath>

#include <gtest/gtest.h>

#include "testing/metadata_json.h"
#include "testing/native_input_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;
using test::native;
using test::NativeInput;
using test::segment_of;
using test::stored_metadata;

TEST_F(NativeInput, segments_the_extension_describes_are_left_alone) {
  for (const json& metadata :
       {json{{"interactionSource", "browser_events"}, {"interactionShape", "typing"}},
        json{{"extensionEnriched", true}}}) {
    OpenSegment segment = segment_of("browser::Arc", 1, metadata);
    run(segment);
    counters_.counters.key_down += 9;
    run(segment);
    EXPECT_EQ(test::metadata_json(segment.metadata), metadata);
  }
  EXPECT_EQ(counters_.reads, 0);
}

TEST_F(NativeInput, alternating_segments_never_accumulate) {
  OpenSegment a = segment_of("app::Code", 1);
  OpenSegment b = segment_of("app::Mail", 1);
  for (int i = 0; i < 3; ++i) {
    run(a);
    counters_.counters.key_down += 10;
    run(b);
    counters_.counters.key_down += 10;
  }
  EXPECT_EQ(test::metadata_json(a.metadata), json::object());
  EXPECT_EQ(test::metadata_json(b.metadata), json::object());
  // The same signature with another start is another segment too.
  OpenSegment later_a = segment_of("app::Code", 2);
  run(a);
  run(later_a);
  counters_.counters.key_down += 10;
  run(a);
  EXPECT_EQ(test::metadata_json(a.metadata), json::object());
}

TEST_F(NativeInput, the_permission_is_tested_at_most_every_thirty_seconds) {
  desktop({{"inputMonitoring", false}});
  OpenSegment segment = segment_of("app::Code", 1);
  run(segment);
  EXPECT_EQ(segment.metadata, std::nullopt);
  EXPECT_EQ(counters_.reads, 0);

  desktop({{"inputMonitoring", true}});  // granted while the program runs
  clock_.advance_ms(29'999);
  run(segment);
  EXPECT_EQ(counters_.reads, 0);
  EXPECT_EQ(calls_of("osascript").size(), 1u);
  clock_.advance_ms(1);
  run(segment);
  EXPECT_EQ(counters_.reads, 1);
  EXPECT_EQ(calls_of("osascript").size(), 2u);
  clock_.advance_ms(10'000);
  run(segment);
  EXPECT_EQ(counters_.reads, 2);
  EXPECT_EQ(calls_of("osascript").size(), 2u);

  // A clock set back does not keep an answer alive.
  desktop({{"inputMonitoring", false}});
  clock_.set_now_ms(clock_.now_ms() - 3'600'000);
  run(segment);
  EXPECT_EQ(counters_.reads, 2);
  EXPECT_EQ(calls_of("osascript").size(), 3u);
}

// The tick replaces an extended segment's metadata with the newest snapshot's; the totals must
// still count every event of the segment, up to the copy a flush makes.
TEST_F(NativeInput, a_block_counts_the_events_of_the_whole_segment) {
  OpenSegment live = segment_of("app::Code", 1, json{{"windowTitle", "main.cc"}});
  run(live);
  for (uint32_t typed : {10u, 20u, 30u}) {
    counters_.counters.key_down += typed;
    std::optional<BlockMetadata> newest =
        test::metadata_of(json{{"windowTitle", "main.cc"}, {"surfaceKind", "editor"}});
    carry_interaction_summary(live.metadata, newest);
    live.metadata = std::move(newest);
    run(live);
  }
  EXPECT_EQ(test::metadata_json(*live.metadata)["interactionPrimitiveSummary"]["keypressCount"],
            60);
  EXPECT_EQ(test::metadata_json(*live.metadata)["surfaceKind"], "editor");

  counters_.counters.key_down += 4;
  OpenSegment flushed = clone_open_segment(live);
  run(flushed);
  EXPECT_EQ(test::metadata_json(*flushed.metadata)["interactionPrimitiveSummary"],
            (json{{"keypressCount", 64}, {"typingBurstCount", 5}}));
}

TEST(CarryInteractionSummary, keeps_what_the_newest_metadata_says) {
  const std::optional<BlockMetadata> previous = test::metadata_of(native({{"keypressCount", 3}}));
  std::optional<BlockMetadata> none;
  carry_interaction_summary(previous, none);
  EXPECT_EQ(test::metadata_json(none), test::metadata_json(previous));

  std::optional<BlockMetadata> browser =
      test::metadata_of(json{{"interactionSource", "browser_events"}});
  carry_interaction_summary(previous, browser);
  EXPECT_EQ(test::metadata_json(browser),
            (json{{"interactionPrimitiveSummary", {{"keypressCount", 3}}},
                  {"interactionSource", "browser_events"},
                  {"nativeInputAccumulatorVersion", "native-input-summary.v1"}}));

  std::optional<BlockMetadata> plain = test::metadata_of(json{{"windowTitle", "a"}});
  carry_interaction_summary(test::metadata_of(json{{"windowTitle", "b"}}), plain);
  EXPECT_EQ(test::metadata_json(plain), (json{{"windowTitle", "a"}}));
}

TEST_F(NativeInput, simulated_window_server_counters) {
  desktop({{"inputMonitoring", true}, {"inputCounters", {{"keyDown", 250}, {"scrollWheel", 4}}}});
  auto source = simulated_input_counter_source();
  OpenSegment segment = segment_of("app::Code", 1);
  native_input_summary(app_, segment, source.get(), clock_);
  desktop({{"inputMonitoring", true}, {"inputCounters", {{"keyDown", 300}, {"scrollWheel", 4}}}});
  native_input_summary(app_, segment, source.get(), clock_);
  EXPECT_EQ(test::metadata_json(segment.metadata),
            native({{"keypressCount", 50}, {"typingBurstCount", 3}}));
}

TEST(ApplyInteractionMetadata, copies_trimmed_members_and_replaces_old_ones) {
  ExtensionContext context;
  context.interaction_shape = "  typing\n";
  context.interaction_mode = "   ";
  context.interaction_source = "browser_events";
  context.interaction_confidence = NAN;
  context.interaction_evidence = json::array({"keydown", 3});
  BlockMetadata metadata =
      test::metadata_of({{"interactionMode", "reading"}, {"interactionShape", "old"}});
  apply_interaction_metadata(metadata, context);
  EXPECT_EQ(test::metadata_json(metadata),
            (json{{"interactionShape", "typing"},
                  {"interactionMode", "reading"},
                  {"interactionConfidence", nullptr},
                  {"interactionSource", "browser_events"},
                  {"interactionEvidence", json::array({"keydown", 3})}}));

  BlockMetadata empty;
  apply_interaction_metadata(empty, ExtensionContext{});
  EXPECT_EQ(test::metadata_json(empty), json::object());
  context.interaction_confidence = 0.75;
  apply_interaction_metadata(empty, context);
  EXPECT_EQ(test::metadata_json(empty)["interactionConfidence"], 0.75);
}

}  // namespace
}  // namespace vesperly
