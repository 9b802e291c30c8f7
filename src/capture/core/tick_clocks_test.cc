#include "capture/core/tick_clocks.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

constexpr int64_t kWall = 1'700'000'000'000;
constexpr int64_t kMono = 5'000'000;

struct BreakCase {
  const char* name;
  int64_t previous_mono;
  int64_t wall_advance;
  int64_t mono_advance;
  std::optional<FlushReason> flush_reason;
  std::optional<GapType> gap_type;
};

class TickBreaks : public ::testing::TestWithParam<BreakCase> {};

TEST_P(TickBreaks, a_minute_of_wall_clock_is_a_break_and_the_monotonic_clock_names_it) {
  const BreakCase& c = GetParam();
  TickClocks clocks;
  ASSERT_EQ(clocks.start_tick(kWall, c.previous_mono), std::nullopt);
  auto found = clocks.start_tick(kWall + c.wall_advance, c.previous_mono + c.mono_advance);
  EXPECT_EQ(found.has_value(), c.flush_reason.has_value());
  if (found) {
    EXPECT_EQ(found->flush_reason, *c.flush_reason);
    EXPECT_EQ(found->gap_type, *c.gap_type);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jumps, TickBreaks,
    ::testing::Values(
        BreakCase{"exactly_a_minute", kMono, 60'000, 60'000, std::nullopt, std::nullopt},
        BreakCase{"slept", kMono, 60'001, 1'000, FlushReason::kSleepBreak, GapType::kDeviceSleep},
        BreakCase{"slept_almost_a_minute", kMono, 60'001, 59'999, FlushReason::kSleepBreak, GapType::kDeviceSleep},
        BreakCase{"stalled", kMono, 120'000, 120'000, FlushReason::kStaleRecovery, GapType::kStaleRecovery},
        BreakCase{"monotonic_exactly_a_minute", kMono, 90'000, 60'000, FlushReason::kStaleRecovery,
                  GapType::kStaleRecovery},
        // Without a previous monotonic reading nothing shows that the machine slept.
        BreakCase{"no_previous_monotonic", 0, 60'001, 1'000, FlushReason::kStaleRecovery, GapType::kStaleRecovery}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TickClocks, first_tick_never_breaks_and_every_tick_moves_the_reference) {
  TickClocks clocks;
  EXPECT_EQ(clocks.start_tick(kWall, kMono), std::nullopt);
  // Two ticks 40 s apart each: no break, though 80 s passed since the first.
  EXPECT_EQ(clocks.start_tick(kWall + 40'000, kMono + 40'000), std::nullopt);
  EXPECT_EQ(clocks.start_tick(kWall + 80'000, kMono + 80'000), std::nullopt);
}

TEST(TickClocks, suppression_lasts_one_minute_after_the_break) {
  TickClocks clocks;
  EXPECT_FALSE(clocks.suppressed_at(kWall));
  clocks.suppress_after_break(kWall);
  EXPECT_TRUE(clocks.suppressed_at(kWall));
  EXPECT_TRUE(clocks.suppressed_at(kWall + 59'999));
  EXPECT_FALSE(clocks.suppressed_at(kWall + 60'000));
}

}  // namespace
}  // namespace vesperly
