#include "store/write_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "store/write_op.h"

namespace vesperly {
namespace {

// A block reaches the writer as a row with named members: a misspelt member is a compile error,
// not a column stored as 0 or "".
template <typename T>
concept names_duration_minutes = requires { T{.duration_minutes = 1}; };
template <typename T>
concept names_duration_minute = requires { T{.duration_minute = 1}; };
static_assert(names_duration_minutes<BlockRow>);
static_assert(!names_duration_minute<BlockRow>);
// Nor can text stand in for a row, a reason or a setting key.
static_assert(!std::is_constructible_v<FlushBlock, std::string, std::string, bool>);
static_assert(!std::is_constructible_v<InsertGap, std::string>);
static_assert(!std::is_constructible_v<SaveSegment, std::string, uint64_t>);
static_assert(!std::is_constructible_v<SetSetting, std::string, std::string>);
static_assert(!std::is_convertible_v<const char*, EndedBy>);
static_assert(std::is_convertible_v<FlushReason, EndedBy>);

struct ReasonCase {
  FlushReason reason;
  const char* text;
};

class FlushReasonText : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(FlushReasonText, each_reason_has_one_stored_text_and_reads_back) {
  EXPECT_EQ(flush_reason_text(GetParam().reason), GetParam().text);
  EXPECT_EQ(parse_flush_reason(GetParam().text), GetParam().reason);
  const EndedBy ended = EndedBy::from_text(GetParam().text);
  EXPECT_EQ(ended.reason(), GetParam().reason);
  EXPECT_EQ(ended, EndedBy(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, FlushReasonText,
    ::testing::Values(ReasonCase{FlushReason::kContextSwitch, "context_switch"},
                      ReasonCase{FlushReason::kIdleAway, "idle_away"},
                      ReasonCase{FlushReason::kDeepIdle, "deep_idle"},
                      ReasonCase{FlushReason::kSleepBreak, "sleep_break"},
                      ReasonCase{FlushReason::kStaleRecovery, "stale_recovery"},
                      ReasonCase{FlushReason::kLidClosed, "lid_closed"},
                      ReasonCase{FlushReason::kDisplaySleep, "display_sleep"},
                      ReasonCase{FlushReason::kScreenLocked, "screen_locked"},
                      ReasonCase{FlushReason::kExcludedContext, "excluded_context"},
                      ReasonCase{FlushReason::kPhantomAlternation, "phantom_alternation"},
                      ReasonCase{FlushReason::kAppExit, "app_exit"},
                      ReasonCase{FlushReason::kPrivateMode, "private_mode"},
                      ReasonCase{FlushReason::kTrackingDisabled, "tracking_disabled"}),
    [](const auto& info) { return std::string(info.param.text); });

TEST(EndedBy, a_text_of_the_interface_is_kept_as_given) {
  const EndedBy asked = EndedBy::from_text("user asked");
  EXPECT_EQ(asked.text(), "user asked");
  EXPECT_EQ(asked.reason(), std::nullopt);
  EXPECT_EQ(EndedBy::from_text("").text(), "");
  // Near misses are not reasons.
  EXPECT_EQ(EndedBy::from_text("Context_Switch").reason(), std::nullopt);
}

TEST(GapTypeText, each_type_has_one_stored_text_and_unknown_texts_parse_to_nothing) {
  const std::pair<GapType, const char*> table[] = {
      {GapType::kDeviceSleep, "device_sleep"},   {GapType::kStaleRecovery, "stale_recovery"},
      {GapType::kLidClosed, "lid_closed"},       {GapType::kDisplaySleep, "display_sleep"},
      {GapType::kScreenLocked, "screen_locked"}, {GapType::kIdleLong, "idle_long"}};
  for (const auto& [type, text] : table) {
    EXPECT_EQ(gap_type_text(type), text);
    EXPECT_EQ(parse_gap_type(text), type) << text;
  }
  EXPECT_EQ(parse_gap_type("sleep"), std::nullopt);
}

}  // namespace
}  // namespace vesperly
