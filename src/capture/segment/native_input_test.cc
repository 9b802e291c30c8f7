// Native input's counters read into counts and bursts: how each counter's growth counts, totals
// that grow in place, a counter that goes down, totals that are no counts, a restored summary,
// metadata that is no object and counters that cannot be read.
#include "capture/segment/native_input.h"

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

}  // namespace
}  // namespace vesperly
