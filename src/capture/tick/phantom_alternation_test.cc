#include "capture/tick/phantom_alternation.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesperly {
namespace {

struct Run {
  const char* name;
  std::vector<std::string> signatures;
  int64_t idle;
  std::vector<bool> gated;
};

class PhantomRuns : public ::testing::TestWithParam<Run> {};

TEST_P(PhantomRuns, gates_only_strict_two_way_alternation_while_idle) {
  PhantomAlternationState state;
  std::vector<bool> gated;
  for (const std::string& s : GetParam().signatures) {
    gated.push_back(detect_phantom_alternation(state, s, GetParam().idle));
  }
  EXPECT_EQ(gated, GetParam().gated);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, PhantomRuns,
    ::testing::Values(Run{"abab_idle",
                          {"A", "B", "A", "B", "A", "B", "A"},
                          95,
                          {false, false, false, false, false, true, true}},
                      Run{"baba_idle",
                          {"B", "A", "B", "A", "B", "A"},
                          90,
                          {false, false, false, false, false, true}},
                      Run{"equal_neighbours",
                          {"A", "B", "A", "B", "A", "A"},
                          95,
                          {false, false, false, false, false, false}},
                      Run{"three_values",
                          {"A", "B", "C", "A", "B", "C"},
                          95,
                          {false, false, false, false, false, false}},
                      Run{"user_present",
                          {"A", "B", "A", "B", "A", "B", "A", "B"},
                          89,
                          {false, false, false, false, false, false, false, false}},
                      // The window rolls: an early stray signature drops out after six more.
                      Run{"rolls_past_a_stray",
                          {"C", "A", "B", "A", "B", "A", "B"},
                          95,
                          {false, false, false, false, false, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PhantomAlternation, stays_gated_until_the_user_returns_and_that_tick_is_not_recorded) {
  PhantomAlternationState state;
  for (const char* s : {"A", "B", "A", "B", "A"}) detect_phantom_alternation(state, s, 95);
  EXPECT_TRUE(detect_phantom_alternation(state, "B", 95));
  EXPECT_TRUE(detect_phantom_alternation(state, "C", 30));
  EXPECT_EQ(state.recent_signatures.size(), 6u);  // nothing appended while active
  EXPECT_FALSE(detect_phantom_alternation(state, "A", 29));
  EXPECT_FALSE(state.active);
  EXPECT_TRUE(state.recent_signatures.empty());
  // The list starts over: five more alternations are not yet enough.
  for (const char* s : {"B", "A", "B", "A", "B"}) {
    EXPECT_FALSE(detect_phantom_alternation(state, s, 95));
  }
}

TEST(PhantomAlternation, an_alternation_seen_while_the_user_is_present_keeps_rolling) {
  PhantomAlternationState state;
  for (const char* s : {"A", "B", "A", "B", "A", "B"}) {
    EXPECT_FALSE(detect_phantom_alternation(state, s, 60));
  }
  // The user has since gone idle: the next alternating tick completes a pattern and gates.
  EXPECT_TRUE(detect_phantom_alternation(state, "A", 120));
}

TEST(PhantomAlternation, reset_forgets_the_pattern_and_ends_the_gate) {
  PhantomAlternation phantom;
  for (const char* s : {"A", "B", "A", "B", "A"}) phantom.detect(s, 95);
  EXPECT_EQ(phantom.detect("B", 95), true);
  phantom.reset();
  EXPECT_EQ(phantom.detect("A", 95), false);
  auto state = phantom.peek();
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->active);
  EXPECT_EQ(state->recent_signatures, std::deque<std::string>{"A"});
}

}  // namespace
}  // namespace vesperly
