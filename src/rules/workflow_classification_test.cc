#include "rules/workflow_classification.h"
#include "testing/case_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vesperly {
namespace {

using WC = WorkflowClass;

struct ClassifyCase {
  const char* label;
  std::optional<std::string> app;
  std::optional<std::string> domain;
  std::string source_type;
  std::optional<std::string> address;
  bool is_private;
  WC expected;
};

class ComputeLocalClassificationTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ComputeLocalClassificationTest, yields_the_first_matching_class) {
  const auto& c = GetParam();
  auto view = [](const std::optional<std::string>& s) -> std::optional<std::string_view> {
    if (!s) return std::nullopt;
    return std::string_view(*s);
  };
  EXPECT_EQ(workflow_class_name(compute_local_classification(
                view(c.app), view(c.domain), c.source_type, view(c.address), c.is_private)),
            workflow_class_name(c.expected))
      << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ComputeLocalClassificationTest,
    ::testing::Values(
        ClassifyCase{"private beats meeting", "Zoom", "zoom.us", "meeting", std::nullopt, true,
                     WC::kPrivacyProtected},
        ClassifyCase{"meeting source beats the app", "Visual Studio Code", std::nullopt, "meeting",
                     std::nullopt, false, WC::kWorkflowManagement},
        ClassifyCase{"app beats domain", "Spotify", "github.com", "app", std::nullopt, false,
                     WC::kPersonalOther},
        ClassifyCase{"office outlook", "Microsoft Outlook", std::nullopt, "app", std::nullopt,
                     false, WC::kDeepWork},
        ClassifyCase{"mail outlook", "Outlook", std::nullopt, "app", std::nullopt, false,
                     WC::kWorkflowManagement},
        ClassifyCase{"utility", "Finder", std::nullopt, "app", std::nullopt, false,
                     WC::kOperationalSupport},
        ClassifyCase{"unknown app falls to the domain", "Safari", "www.github.com", "browser",
                     std::nullopt, false, WC::kDeepWork},
        ClassifyCase{"native with nothing known", "SomeTool", "unknown.example", "native",
                     std::nullopt, false, WC::kOperationalSupport},
        ClassifyCase{"substring rules only for browser", std::nullopt, "my.github.com.example",
                     "app", std::nullopt, false, WC::kOperationalSupport},
        ClassifyCase{"browser domain substring", std::nullopt, "my.github.com.example", "browser",
                     std::nullopt, false, WC::kDeepWork},
        ClassifyCase{"deep-work needles before workflow needles", std::nullopt, "unlisted.example",
                     "browser", "https://zoom.us/j/1?from=https://github.com/a/b", false,
                     WC::kDeepWork},
        ClassifyCase{"listed meeting host wins over its address", std::nullopt, "meet.google.com",
                     "browser", "https://meet.google.com/?ref=github.com", false,
                     WC::kWorkflowManagement},
        ClassifyCase{"workflow needle in the address", std::nullopt, "intranet.example", "browser",
                     "https://intranet.example/LINEAR/issue", false, WC::kWorkflowManagement},
        ClassifyCase{"loopback address in the page", std::nullopt, std::nullopt, "browser",
                     "http://127.0.0.1:3000/", false, WC::kDeepWork},
        ClassifyCase{"browser with nothing", std::nullopt, std::nullopt, "browser", std::nullopt,
                     false, WC::kOperationalSupport}),
    [](const auto& info) { return test::case_name(info.param.label); });

TEST(AppWorkflowClass, names_match_exactly_with_case) {
  EXPECT_TRUE(is_meeting_app("Zoom"));
  EXPECT_FALSE(is_meeting_app("zoom"));
  EXPECT_TRUE(is_meeting_app("zoom.us"));
  EXPECT_FALSE(is_meeting_app("Zoom "));
  EXPECT_EQ(app_workflow_class("Xcode"), WC::kDeepWork);
  EXPECT_EQ(app_workflow_class("xcode"), std::nullopt);
  EXPECT_EQ(app_workflow_class("Slack"), WC::kWorkflowManagement);
  EXPECT_EQ(app_workflow_class("Safari"), std::nullopt);
}

struct WorkflowDomainCase {
  std::string domain;
  std::optional<WC> expected;
};

class DomainWorkflowClassTest : public ::testing::TestWithParam<WorkflowDomainCase> {};

TEST_P(DomainWorkflowClassTest, classifies_the_host) {
  EXPECT_EQ(domain_workflow_class(GetParam().domain), GetParam().expected) << GetParam().domain;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, DomainWorkflowClassTest,
    ::testing::Values(
        WorkflowDomainCase{"github.com", WC::kDeepWork}, WorkflowDomainCase{"www.github.com", WC::kDeepWork},
        WorkflowDomainCase{"GitHub.COM", WC::kDeepWork}, WorkflowDomainCase{"WWW.github.com", std::nullopt},
        WorkflowDomainCase{"www.www.github.com", std::nullopt}, WorkflowDomainCase{"gist.github.com", std::nullopt},
        WorkflowDomainCase{"docs.google.com", WC::kDeepWork},
        WorkflowDomainCase{"mydocs.example.com", WC::kKnowledgeSynthesis},
        WorkflowDomainCase{"team.wiki.example", WC::kKnowledgeSynthesis},
        WorkflowDomainCase{"project.readthedocs.io", WC::kKnowledgeSynthesis},
        WorkflowDomainCase{"team.gitbook.io", WC::kKnowledgeSynthesis},
        WorkflowDomainCase{"gitbook.io", std::nullopt},
        WorkflowDomainCase{"stackoverflow.com", WC::kKnowledgeSynthesis},
        WorkflowDomainCase{"org.teams.microsoft.com", WC::kWorkflowManagement},
        WorkflowDomainCase{"linear.app", WC::kWorkflowManagement},
        WorkflowDomainCase{"netflix.com", WC::kPersonalOther}, WorkflowDomainCase{"localhost", WC::kDeepWork},
        WorkflowDomainCase{"", std::nullopt}),
    [](const auto& info) { return "host_" + test::case_name(info.param.domain); });

struct TagCase {
  std::string app;
  std::string domain;
  std::vector<WorkflowTag> expected;
};

class DomainWorkflowTagsTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(DomainWorkflowTagsTest, tags_in_fixed_order) {
  EXPECT_EQ(domain_workflow_tags(GetParam().app, GetParam().domain), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, DomainWorkflowTagsTest,
    ::testing::Values(TagCase{"", "netflix.com", {WorkflowTag::kStreaming}},
                      TagCase{"Spotify", "", {WorkflowTag::kStreaming}},
                      TagCase{"Figma", "reddit.com", {WorkflowTag::kSocial, WorkflowTag::kDesign}},
                      TagCase{"", "youtube.com", {WorkflowTag::kLearning}},
                      TagCase{"Xcode", "", {WorkflowTag::kCoding}},
                      TagCase{"Terminal", "github.com", {WorkflowTag::kCoding}},
                      TagCase{"Spotify", "netflix.com", {WorkflowTag::kStreaming}},
                      TagCase{"", "www.netflix.com", {}},
                      TagCase{"", "FIGMA.com", {WorkflowTag::kDesign}}),
    [](const auto& info) { return test::case_name(info.param.app + "_on_" + info.param.domain); });

TEST(TitleHasMeetingWords, plain_substrings_of_the_lowered_title) {
  EXPECT_TRUE(title_has_meeting_words("Weekly SYNC"));
  EXPECT_TRUE(title_has_meeting_words("Synchronize files"));
  EXPECT_TRUE(title_has_meeting_words("recall"));
  EXPECT_TRUE(title_has_meeting_words("1:1 with Sam"));
  EXPECT_FALSE(title_has_meeting_words("Quarterly budget"));
  EXPECT_FALSE(title_has_meeting_words(""));
}

TEST(IsMeetingDomain, trims_strips_every_www_and_lowers_but_matches_whole_names) {
  EXPECT_TRUE(is_meeting_domain("  Zoom.US "));
  EXPECT_TRUE(is_meeting_domain("www.www.meet.google.com"));
  EXPECT_TRUE(is_meeting_domain("app.zoom.us"));
  EXPECT_FALSE(is_meeting_domain("us02web.zoom.us"));
  EXPECT_FALSE(is_meeting_domain("   "));
}

TEST(WorkflowClassText, each_class_and_tag_round_trips_through_its_text) {
  for (WC c : {WC::kDeepWork, WC::kKnowledgeSynthesis, WC::kWorkflowManagement,
               WC::kOperationalSupport, WC::kPrivacyProtected, WC::kPersonalOther}) {
    EXPECT_EQ(parse_workflow_class(workflow_class_name(c)), c);
  }
  EXPECT_EQ(workflow_class_name(WC::kPrivacyProtected), "privacy_protected");
  EXPECT_EQ(parse_workflow_class("Deep_Work"), std::nullopt);
  EXPECT_EQ(parse_workflow_tag(workflow_tag_name(WorkflowTag::kDesign)), WorkflowTag::kDesign);
  EXPECT_EQ(parse_workflow_tag("none"), std::nullopt);
}

}  // namespace
}  // namespace vesperly
