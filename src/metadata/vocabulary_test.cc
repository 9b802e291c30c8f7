#include "metadata/vocabulary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vesperly {
namespace {

using nlohmann::json;

struct LenientRow {
  std::string_view text;
  CaptureLevel expected;
};

class ParseCaptureLevel : public ::testing::TestWithParam<LenientRow> {};

TEST_P(ParseCaptureLevel, reads_listed_texts_and_full_and_falls_back_to_domain_only) {
  EXPECT_EQ(parse_capture_level(GetParam().text), GetParam().expected);
  EXPECT_EQ(capture_level_name(GetParam().text), capture_level_name(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseCaptureLevel,
    ::testing::Values(LenientRow{"app_only", CaptureLevel::kAppOnly},
                      LenientRow{"domain_only", CaptureLevel::kDomainOnly},
                      LenientRow{"domain_and_title", CaptureLevel::kDomainAndTitle},
                      LenientRow{"workspace_context", CaptureLevel::kWorkspaceContext},
                      LenientRow{"deep_context", CaptureLevel::kDeepContext},
                      LenientRow{"full", CaptureLevel::kDeepContext},
                      LenientRow{"Full", CaptureLevel::kDomainOnly},
                      LenientRow{" deep_context", CaptureLevel::kDomainOnly},
                      LenientRow{"App_only", CaptureLevel::kDomainOnly},
                      LenientRow{"", CaptureLevel::kDomainOnly}));

TEST(CaptureLevelName, canonical_name_of_setting_texts) {
  EXPECT_EQ(capture_level_name("full"), "deep_context");
  EXPECT_EQ(capture_level_name("anything"), "domain_only");
  EXPECT_EQ(capture_level_name(CaptureLevel::kWorkspaceContext), "workspace_context");
}

// Every code maps to its text and back; the codes are the stored order.
TEST(EnumTexts, every_variant_round_trips_through_its_text_at_its_code) {
  const std::vector<std::string_view> levels = {"app_only", "domain_only", "domain_and_title",
                                                "workspace_context", "deep_context"};
  for (size_t i = 0; i < levels.size(); ++i) {
    EXPECT_EQ(capture_level_name(static_cast<CaptureLevel>(i)), levels[i]);
    EXPECT_EQ(capture_level_from_name(levels[i]), static_cast<CaptureLevel>(i));
  }
  const std::vector<std::string_view> families = {"chromium", "webkit", "gecko",
                                                  "electron", "native", "unknown"};
  for (size_t i = 0; i < families.size(); ++i) {
    EXPECT_EQ(app_family_name(static_cast<AppFamily>(i)), families[i]);
    EXPECT_EQ(app_family_from_name(families[i]), static_cast<AppFamily>(i));
  }
  const std::vector<std::string_view> engines = {"chromium", "webkit", "gecko"};
  for (size_t i = 0; i < engines.size(); ++i) {
    EXPECT_EQ(browser_engine_name(static_cast<BrowserEngine>(i)), engines[i]);
    EXPECT_EQ(browser_engine_from_name(engines[i]), static_cast<BrowserEngine>(i));
  }
  const std::vector<std::string_view> surfaces = {"editor",   "canvas",  "document", "tracker",
                                                  "terminal", "browser", "table",    "chat",
                                                  "media",    "unknown"};
  for (size_t i = 0; i < surfaces.size(); ++i) {
    EXPECT_EQ(surface_kind_name(static_cast<SurfaceKind>(i)), surfaces[i]);
    EXPECT_EQ(surface_kind_from_name(surfaces[i]), static_cast<SurfaceKind>(i));
  }
  const std::vector<std::string_view> activities = {
      "editing",   "coding",   "designing",  "listening", "viewing", "debugging",
      "reviewing", "browsing", "presenting", "planning",  "unknown"};
  for (size_t i = 0; i < activities.size(); ++i) {
    EXPECT_EQ(activity_kind_name(static_cast<ActivityKind>(i)), activities[i]);
    EXPECT_EQ(activity_kind_from_name(activities[i]), static_cast<ActivityKind>(i));
  }
  const std::vector<std::string_view> strategies = {
      "title_parser",       "breadcrumb_parser",   "sidebar_selection", "tab_strip",
      "focused_element",    "url_parser",          "document_path",     "accessibility_labels",
      "surface_classifier", "activity_classifier", "app_enricher"};
  for (size_t i = 0; i < strategies.size(); ++i) {
    EXPECT_EQ(strategy_name(static_cast<ResolutionStrategy>(i)), strategies[i]);
    EXPECT_EQ(strategy_from_name(strategies[i]), static_cast<ResolutionStrategy>(i));
  }
  EXPECT_EQ(surface_kind_from_name("Editor"), std::nullopt);
}

struct StrictRow {
  std::string label;
  json value;
  std::optional<AppFamily> expected;  // nothing: the read fails
};

class StrictAppFamily : public ::testing::TestWithParam<StrictRow> {};

TEST_P(StrictAppFamily, reads_string_or_single_null_member_object_only) {
  auto read = read_enum<AppFamily>(GetParam().value);
  if (GetParam().expected) {
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, *GetParam().expected);
  } else {
    EXPECT_FALSE(read.ok());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, StrictAppFamily,
    ::testing::Values(StrictRow{"string", "webkit", AppFamily::kWebkit},
                      StrictRow{"object_null", json{{"webkit", nullptr}}, AppFamily::kWebkit},
                      StrictRow{"unknown_is_a_variant", "unknown", AppFamily::kUnknown},
                      StrictRow{"object_non_null", json{{"webkit", 1}}, std::nullopt},
                      StrictRow{"empty_object", json::object(), std::nullopt},
                      StrictRow{"two_members", json{{"webkit", nullptr}, {"gecko", nullptr}},
                                std::nullopt},
                      StrictRow{"other_case", "WebKit", std::nullopt},
                      StrictRow{"number", 1, std::nullopt},
                      StrictRow{"null_when_required", nullptr, std::nullopt},
                      StrictRow{"array", json::array({"webkit"}), std::nullopt}),
    [](const auto& info) { return info.param.label; });

TEST(StrictReader, has_no_full_alias_for_capture_level) {
  EXPECT_FALSE(read_enum<CaptureLevel>("full").ok());
  EXPECT_EQ(*read_enum<CaptureLevel>("deep_context"), CaptureLevel::kDeepContext);
}

TEST(StrictReader, chromium_reads_as_family_and_engine_electron_only_as_family) {
  EXPECT_EQ(*read_enum<AppFamily>("chromium"), AppFamily::kChromium);
  EXPECT_EQ(*read_enum<BrowserEngine>("chromium"), BrowserEngine::kChromium);
  EXPECT_EQ(*read_enum<AppFamily>("electron"), AppFamily::kElectron);
  EXPECT_FALSE(read_enum<BrowserEngine>("electron").ok());
}

TEST(StrictReader, optional_reads_null_and_missing_as_absent_but_not_bad_text) {
  const json null_value = nullptr;
  EXPECT_EQ(*read_optional_enum<BrowserEngine>(&null_value), std::nullopt);
  EXPECT_EQ(*read_optional_enum<BrowserEngine>(nullptr), std::nullopt);
  const json gecko = "gecko";
  EXPECT_EQ(*read_optional_enum<BrowserEngine>(&gecko), BrowserEngine::kGecko);
  const json bad = "blink";
  EXPECT_FALSE(read_optional_enum<BrowserEngine>(&bad).ok());
}

TEST(StrategyList, reads_in_order_and_fails_whole_on_one_bad_element) {
  auto read = read_strategy_list(json::array({"url_parser", {{"title_parser", nullptr}}}));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, (std::vector{ResolutionStrategy::kUrlParser, ResolutionStrategy::kTitleParser}));
  EXPECT_TRUE(read_strategy_list(json::array())->empty());
  EXPECT_FALSE(read_strategy_list(json::array({"url_parser", "guesswork"})).ok());
  EXPECT_FALSE(read_strategy_list(json::object()).ok());
}

}  // namespace
}  // namespace vesperly
