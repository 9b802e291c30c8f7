#include "capture/segment/native_input.h"

#include <cmath>

#include <gtest/gtest.h>

#include "testing/fake_clock.h"
#include "testing/metadata_json.h"
#include "testing/parsed_json.h"
#include "testing/probe_fixture_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;

class FakeCounters final : public InputCounterSource {
 public:
  std::optional<InputCounters> read_counters() override {
    ++reads;
    return available ? std::optional(counters) : std::nullopt;
  }
  InputCounters counters;
  bool available = true;
  int reads = 0;
};

OpenSegment segment_of(std::string signature, int64_t started_at_ms,
                       std::optional<json> metadata = std::nullopt) {
  OpenSegment segment;
  segment.signature = std::move(signature);
  segment.source_type = "app";
  segment.started_at_ms = started_at_ms;
  if (metadata && metadata->is_object()) {
    segment.metadata = test::metadata_of(*metadata);
  } else if (metadata) {
    // As a stored segment of an older build may hold it.
    segment.foreign_metadata = json_text(*metadata);
  }
  return segment;
}

// The segment's metadata as its stored text reads.
std::optional<json> stored_metadata(const OpenSegment& segment) {
  if (segment.foreign_metadata) return test::parsed_json(*segment.foreign_metadata);
  return test::metadata_json(segment.metadata);
}

json native(json totals) {
  return {{"interactionPrimitiveSummary", std::move(totals)},
          {"interactionSource", "native_input"},
          {"nativeInputAccumulatorVersion", "native-input-summary.v1"}};
}

class NativeInput : public test::ProbeTest {
 protected:
  void SetUp() override { desktop({{"inputMonitoring", true}}); }
  void run(OpenSegment& segment) { native_input_summary(app_, segment, &counters_, clock_); }

  AppHandle app_;
  FakeCounters counters_;
  test::FakeClock clock_{1'700'000'000'000};
};

struct GrowthCase {
  const char* name;
  InputCounters growth;
  json totals;
};

class CounterGrowth : public NativeInput, public ::testing::WithParamInterface<GrowthCase> {};

TEST_P(CounterGrowth, becomes_counts_and_bursts) {
  counters_.counters = {7, 7, 7, 7, 7, 7, 7, 7};
  OpenSegment segment = segment_of("app::Code", 1);
  run(segment);
  EXPECT_EQ(test::metadata_json(segment.metadata),
            json::object());  // the first run only sets the baseline

  const InputCounters& g = GetParam().growth;
  InputCounters& c = counters_.counters;
  c.left_mouse_down += g.left_mouse_down;
  c.right_mouse_down += g.right_mouse_down;
  c.other_mouse_down += g.other_mouse_down;
  c.scroll_wheel += g.scroll_wheel;
  c.key_down += g.key_down;
  c.left_mouse_dragged += g.left_mouse_dragged;
  c.right_mouse_dragged += g.right_mouse_dragged;
  c.other_mouse_dragged += g.other_mouse_dragged;
  run(segment);
  EXPECT_EQ(test::metadata_json(segment.metadata), native(GetParam().totals));
}

InputCounters keys(uint32_t n) { return {0, 0, 0, 0, n, 0, 0, 0}; }

INSTANTIATE_TEST_SUITE_P(
    Table, CounterGrowth,
    ::testing::Values(
        GrowthCase{"fifty_keys", keys(50), {{"keypressCount", 50}, {"typingBurstCount", 3}}},
        GrowthCase{"forty_eight_keys", keys(48), {{"keypressCount", 48}, {"typingBurstCount", 2}}},
        GrowthCase{"forty_nine_keys", keys(49), {{"keypressCount", 49}, {"typingBurstCount", 3}}},
        GrowthCase{"one_key", keys(1), {{"keypressCount", 1}, {"typingBurstCount", 1}}},
        GrowthCase{"five_scrolls",
                   {0, 0, 0, 5, 0, 0, 0, 0},
                   {{"scrollDistance", 600}, {"scrollBurstCount", 2}}},
        GrowthCase{"drags", {0, 0, 0, 0, 0, 3, 1, 0}, {{"dragCount", 4}, {"dragDurationMs", 480}}},
        GrowthCase{"clicks", {2, 4, 1, 0, 0, 0, 0, 0}, {{"clickCount", 3}, {"rightClickCount", 4}}},
        GrowthCase{"nothing_pressed", {}, json::object()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NativeInput, totals_grow_while_the_metadata_stays_in_place) {
  OpenSegment segment = segment_of("app::Code", 1);
  run(segment);
  counters_.counters.key_down += 10;
  run(segment);
  counters_.counters.key_down += 30;
  counters_.counters.left_mouse_down += 2;
  run(segment);
  EXPECT_EQ(test::metadata_json(segment.metadata),
            native({{"clickCount", 2}, {"keypressCount", 40}, {"typingBurstCount", 3}}));
}

TEST_F(NativeInput, a_counter_that_goes_down_adds_nothing_and_is_the_new_baseline) {
  counters_.counters.key_down = 100;
  OpenSegment segment = segment_of("app::Code", 1);
  run(segment);
  counters_.counters.key_down = 40;  // the window server started its counters again
  counters_.counters.scroll_wheel = 4;
  run(segment);
  EXPECT_EQ(test::metadata_json(segment.metadata),
            native({{"scrollDistance", 480}, {"scrollBurstCount", 1}}));
  counters_.counters.key_down = 45;
  run(segment);
  EXPECT_EQ(test::metadata_json(*segment.metadata)["interactionPrimitiveSummary"]["keypressCount"],
            5);
}

TEST_F(NativeInput, totals_that_are_not_counts_are_replaced) {
  OpenSegment segment = segment_of("app::Code", 1);
  run(segment);
  segment.metadata = test::metadata_of(json{{"interactionPrimitiveSummary",
                                             {{"keypressCount", 2.5},
                                              {"typingBurstCount", -3},
                                              {"clickCount", 10},
                                              {"rightClickCount", "4"}}}});
  counters_.counters.key_down += 24;
  counters_.counters.right_mouse_down += 1;
  run(segment);
  EXPECT_EQ(test::metadata_json(segment.metadata), native({{"keypressCount", 24},
                                                           {"typingBurstCount", 1},
                                                           {"clickCount", 10},
                                                           {"rightClickCount", 1}}));
}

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

TEST_F(NativeInput, a_restored_summary_is_marked_but_not_counted_into) {
  OpenSegment restored =
      segment_of("app::Code", 1, json{{"interactionPrimitiveSummary", {{"keypressCount", 7}}}});
  counters_.counters.key_down = 500;
  run(restored);
  EXPECT_EQ(test::metadata_json(restored.metadata), native({{"keypressCount", 7}}));

  OpenSegment marked = segment_of("app::Mail", 1,
                                  json{{"interactionPrimitiveSummary", {{"keypressCount", 7}}},
                                       {"interactionSource", "imported"}});
  run(marked);
  EXPECT_EQ(test::metadata_json(*marked.metadata)["interactionSource"], "imported");
  EXPECT_EQ(test::metadata_json(*marked.metadata)["nativeInputAccumulatorVersion"],
            "native-input-summary.v1");
}

TEST_F(NativeInput, metadata_that_is_not_an_object_leaves_the_baseline_alone) {
  OpenSegment code = segment_of("app::Code", 1);
  run(code);
  OpenSegment odd = segment_of("app::Mail", 1, json::array({1}));
  counters_.counters.key_down += 5;
  run(odd);
  EXPECT_EQ(stored_metadata(odd), json::array({1}));
  counters_.counters.key_down += 5;
  run(code);
  EXPECT_EQ(test::metadata_json(*code.metadata)["interactionPrimitiveSummary"]["keypressCount"],
            10);
}

TEST_F(NativeInput, unreadable_counters_change_nothing) {
  OpenSegment segment = segment_of("app::Code", 1);
  run(segment);
  counters_.available = false;
  run(segment);
  EXPECT_EQ(test::metadata_json(segment.metadata), json::object());
  native_input_summary(app_, segment, nullptr, clock_);
  EXPECT_EQ(test::metadata_json(segment.metadata), json::object());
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
