#include "capture/supervisor/supervisor_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace vesperly {
namespace {

TEST(SupervisorStatusJson, a_supervisor_that_never_ran) {
  EXPECT_EQ(serialize_capture_supervisor_status(status_of(CaptureSupervisorState{})),
            R"({"running":false,"pausedReason":null,"lastTickAtMs":null,"nextTickAtMs":null,)"
            R"("stableTicks":0,"lastSignature":null,"lastError":null})");
}

TEST(SupervisorStatusJson, every_member_present_in_declared_order) {
  CaptureSupervisorState state;
  state.running = true;
  state.paused_reason = CapturePausedReason::TrackingDisabled;
  state.last_tick_at_ms = 1700000000123;
  state.next_tick_at_ms = 1700000004123;
  state.stable_ticks = 3;
  state.last_signature = "app::Code::::::a \"b\"::normal";
  state.last_error = "tick failed";
  state.generation = 9;  // never shown
  const CaptureSupervisorStatus status = status_of(state);
  EXPECT_EQ(serialize_capture_supervisor_status(status),
            R"({"running":true,"pausedReason":"tracking_disabled","lastTickAtMs":1700000000123,)"
            R"("nextTickAtMs":1700000004123,"stableTicks":3,)"
            R"("lastSignature":"app::Code::::::a \"b\"::normal","lastError":"tick failed"})");
  // The event detail is a JSON value: the same members, written in name order.
  EXPECT_EQ(capture_supervisor_status_event_text(status),
            R"({"lastError":"tick failed","lastSignature":"app::Code::::::a \"b\"::normal",)"
            R"("lastTickAtMs":1700000000123,"nextTickAtMs":1700000004123,)"
            R"("pausedReason":"tracking_disabled","running":true,"stableTicks":3})");
}

TEST(SupervisorStatusJson, broken_bytes_in_an_error_are_replaced_not_thrown) {
  CaptureSupervisorStatus status;
  status.last_error = std::string("bad \xff byte");
  EXPECT_NE(serialize_capture_supervisor_status(status).find("bad \xef\xbf\xbd byte"),
            std::string::npos);
}

struct ReasonCase {
  CapturePausedReason reason;
  std::string text;
  std::string debug;
};

class PausedReasonForms : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(PausedReasonForms, text_and_debug_form) {
  EXPECT_EQ(capture_paused_reason_text(GetParam().reason), GetParam().text);
  EXPECT_EQ(capture_paused_reason_from_text(GetParam().text), GetParam().reason);
  EXPECT_EQ(capture_paused_reason_debug(GetParam().reason), GetParam().debug);
}

INSTANTIATE_TEST_SUITE_P(
    All, PausedReasonForms,
    ::testing::Values(ReasonCase{CapturePausedReason::PrivateMode, "private_mode",
                                 "Some(PrivateMode)"},
                      ReasonCase{CapturePausedReason::TrackingDisabled, "tracking_disabled",
                                 "Some(TrackingDisabled)"},
                      ReasonCase{CapturePausedReason::Stopped, "stopped", "Some(Stopped)"},
                      ReasonCase{CapturePausedReason::Error, "error", "Some(Error)"}));

TEST(PausedReason, unknown_texts_and_the_absent_reason) {
  EXPECT_EQ(capture_paused_reason_from_text("Stopped"), std::nullopt);
  EXPECT_EQ(capture_paused_reason_from_text(""), std::nullopt);
  EXPECT_EQ(capture_paused_reason_debug(std::nullopt), "None");
}

TEST(Generation, saturates_instead_of_wrapping) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(next_generation(0), 1u);
  EXPECT_EQ(next_generation(kMax - 1), kMax);
  EXPECT_EQ(next_generation(kMax), kMax);
}

}  // namespace
}  // namespace vesperly
