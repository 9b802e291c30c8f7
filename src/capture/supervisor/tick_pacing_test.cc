#include "capture/supervisor/tick_pacing.h"

#include <gtest/gtest.h>

#include "testing/metadata_json.h"

namespace vesperly {
namespace {

using nlohmann::json;

CaptureSnapshot snapshot_of(std::string source_type, std::optional<std::string> app,
                            std::optional<std::string> title = std::nullopt,
                            std::optional<json> metadata = std::nullopt) {
  CaptureSnapshot s;
  s.source_type = std::move(source_type);
  s.app_name = std::move(app);
  s.title = std::move(title);
  if (metadata) s.metadata = test::metadata_of(*metadata);
  s.capture_level = "domain_and_title";
  return s;
}

struct SignatureCase {
  const char* name;
  std::optional<CaptureSnapshot> snapshot;
  std::string expected;
};

class StabilitySignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(StabilitySignature, parts_joined_with_double_colons) {
  EXPECT_EQ(tick_stability_signature(GetParam().snapshot), GetParam().expected);
}

CaptureSnapshot browser_tab() {
  CaptureSnapshot s = snapshot_of("browser", "Safari", "Docs",
                                  json{{"contextTitle", "Spec"},
                                       {"tabKey", "k1"},
                                       {"workspaceHint", 5},
                                       {"identityAnchorKey", "ignored"}});
  s.domain = "example.com";
  return s;
}

CaptureSnapshot private_placeholder() {
  CaptureSnapshot s = snapshot_of("system", "Private Mode");
  s.is_private = true;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StabilitySignature,
    ::testing::Values(
        SignatureCase{"no_snapshot", std::nullopt, "idle"},
        // Eight parts; a metadata member that is not a string is an empty part.
        SignatureCase{"browser", browser_tab(),
                      "browser::Safari::example.com::Docs::Spec::k1::::normal"},
        SignatureCase{"native",
                      snapshot_of("app", "Code", "main.rs",
                                  json{{"identityAnchorKey", "repo:x"}, {"workspaceHint", "x"}}),
                      "app::Code::repo:x::x::main.rs::normal"},
        SignatureCase{"private_placeholder", private_placeholder(),
                      "system::Private Mode::::::::private"},
        SignatureCase{"metadata_not_an_object",
                      snapshot_of("app", std::nullopt, std::nullopt, json::array({1})),
                      "app::::::::::normal"},
        // Texts are used as they are.
        SignatureCase{"untrimmed", snapshot_of("app", " Code ", "A"), "app:: Code ::::::A::normal"},
        SignatureCase{"window_identity_with_several_windows",
                      snapshot_of("app", "Code", "A",
                                  json{{"visibleWindowCount", 2}, {"windowIdentity", "w1"}}),
                      "app::Code::::::A::normal::w1"},
        SignatureCase{"window_identity_when_multi_window_active",
                      snapshot_of("app", "Code", "A",
                                  json{{"multiWindowActive", true}, {"windowIdentity", "w2"}}),
                      "app::Code::::::A::normal::w2"},
        SignatureCase{"window_identity_of_a_single_window",
                      snapshot_of("app", "Code", "A",
                                  json{{"visibleWindowCount", 1},
                                       {"multiWindowActive", false},
                                       {"windowIdentity", "w1"}}),
                      "app::Code::::::A::normal"},
        SignatureCase{"window_count_not_an_integer",
                      snapshot_of("app", "Code", "A",
                                  json{{"visibleWindowCount", 2.0}, {"windowIdentity", "w1"}}),
                      "app::Code::::::A::normal"},
        SignatureCase{"empty_window_identity",
                      snapshot_of("app", "Code", "A",
                                  json{{"visibleWindowCount", 3}, {"windowIdentity", ""}}),
                      "app::Code::::::A::normal"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DelayCase {
  const char* name;
  std::optional<CaptureSnapshot> snapshot;
  uint64_t stable_ticks;
  int64_t expected_ms;
};

class NextTickDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(NextTickDelay, first_matching_row_wins) {
  EXPECT_EQ(next_tick_delay_ms(GetParam().snapshot, GetParam().stable_ticks),
            GetParam().expected_ms);
}

CaptureSnapshot idle_for(int64_t seconds, std::string source = "app") {
  CaptureSnapshot s = snapshot_of(std::move(source), "Code", "A");
  s.idle_seconds = seconds;
  return s;
}

CaptureSnapshot idle_private(int64_t seconds) {
  CaptureSnapshot s = private_placeholder();
  s.idle_seconds = seconds;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NextTickDelay,
    ::testing::Values(
        DelayCase{"row1_no_snapshot", std::nullopt, 9, 4'000},
        DelayCase{"row2_private_whatever_the_idle_time", idle_private(900), 0, 18'000},
        DelayCase{"row3_idle_300", idle_for(300), 0, 15'000},
        DelayCase{"row4_idle_299", idle_for(299), 0, 8'000},
        DelayCase{"row4_idle_90", idle_for(90), 0, 8'000},
        DelayCase{"idle_89_falls_through", idle_for(89, "browser"), 0, 1'500},
        DelayCase{"row5_browser_changing", snapshot_of("browser", "Safari"), 2, 1'500},
        DelayCase{"row5_browser_stable", snapshot_of("browser", "Safari"), 3, 4'000},
        DelayCase{"row6_titled", snapshot_of("app", "Code", "main.rs"), 3, 2'000},
        DelayCase{"row6_titled_stable", snapshot_of("app", "Code", "main.rs"), 4, 5'000},
        DelayCase{"row6_context_title_only",
                  snapshot_of("app", "Notes", "", json{{"contextTitle", "Plan"}}), 3, 2'000},
        DelayCase{"row6_context_title_only_stable",
                  snapshot_of("app", "Notes", "", json{{"contextTitle", "Plan"}}), 4, 5'000},
        DelayCase{"row6_workspace_hint_only",
                  snapshot_of("app", "Term", std::nullopt, json{{"workspaceHint", "proj"}}), 0,
                  2'000},
        DelayCase{"row7_untitled", snapshot_of("app", "Finder", "", json{{"contextTitle", ""}}), 4,
                  3'000},
        DelayCase{"row7_untitled_stable", snapshot_of("app", "Finder"), 5, 7'000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TickSleep, never_less_than_250_ms) {
  EXPECT_EQ(tick_sleep_ms(0), 250);
  EXPECT_EQ(tick_sleep_ms(249), 250);
  EXPECT_EQ(tick_sleep_ms(1'500), 1'500);
}

}  // namespace
}  // namespace vesperly
