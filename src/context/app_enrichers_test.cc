#include "context/app_enrichers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "base/json_text.h"
#include "context/candidate_fact_print.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using F = CandidateField;

CandidateFact fact(F field, std::string value, float confidence) {
  return CandidateFact{std::move(value), confidence, ResolutionStrategy::kAppEnricher, field};
}

RawAppSnapshot window(std::string app, std::optional<std::string> title = std::nullopt) {
  RawAppSnapshot s;
  s.app_name = std::move(app);
  s.window_title = std::move(title);
  return s;
}

RawAppSnapshot with(RawAppSnapshot s, const std::function<void(RawAppSnapshot&)>& change) {
  change(s);
  return s;
}

const auto kEditor = std::make_shared<EditorEnricher>();
const auto kChat = std::make_shared<ChatEnricher>();
const auto kMeeting = std::make_shared<MeetingEnricher>();
const auto kTerminal = std::make_shared<TerminalEnricher>();
const auto kTracker = std::make_shared<TrackerEnricher>();
const auto kDesign = std::make_shared<DesignEnricher>();

// A worked window: whether the enricher applies, and its facts when it does.
struct EnrichRow {
  std::string label;
  std::shared_ptr<AppEnricher> enricher;
  RawAppSnapshot snapshot;
  bool applies;
  CandidateFacts facts;
};

void PrintTo(const EnrichRow& row, std::ostream* os) { *os << row.label; }

class Enricher : public ::testing::TestWithParam<EnrichRow> {};

TEST_P(Enricher, applies_and_makes_its_facts_in_order) {
  const EnrichRow& row = GetParam();
  ASSERT_EQ(row.enricher->applies(row.snapshot), row.applies);
  if (row.applies) {
    EXPECT_EQ(row.enricher->enrich(row.snapshot), row.facts);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Enricher,
    ::testing::Values(
        EnrichRow{"editor_file_and_repo_slug",
                  kEditor,
                  window("VS Code", "app.py - owner/repo"),
                  true,
                  {fact(F::kArtifactKind, "file", 0.92f), fact(F::kArtifactName, "app.py", 0.95f),
                   fact(F::kContainerKind, "repo", 0.82f), fact(F::kContainerName, "repo", 0.88f),
                   fact(F::kContainerPath, "owner/repo", 0.84f),
                   fact(F::kActivityKind, "editing", 0.82f)}},
        EnrichRow{"editor_slug_with_trailing_slash_keeps_its_name",
                  kEditor,
                  window("VS Code", "lib.rs - owner/repo/"),
                  true,
                  {fact(F::kArtifactKind, "file", 0.92f), fact(F::kArtifactName, "lib.rs", 0.95f),
                   fact(F::kContainerKind, "repo", 0.82f), fact(F::kContainerName, "repo", 0.88f),
                   fact(F::kContainerPath, "owner/repo/", 0.84f),
                   fact(F::kActivityKind, "editing", 0.82f)}},
        EnrichRow{"editor_three_part_slug_is_no_repo",
                  kEditor,
                  window("VS Code", "main.rs - owner/repo/sub"),
                  true,
                  {fact(F::kArtifactKind, "file", 0.92f), fact(F::kArtifactName, "main.rs", 0.95f),
                   fact(F::kActivityKind, "editing", 0.82f)}},
        EnrichRow{"editor_blank_inside_slug_is_a_workspace",
                  kEditor,
                  window("Zed", "notes.md - owner/re po"),
                  true,
                  {fact(F::kArtifactKind, "file", 0.92f), fact(F::kArtifactName, "notes.md", 0.95f),
                   fact(F::kContainerKind, "workspace", 0.82f),
                   fact(F::kContainerName, "owner/re po", 0.88f),
                   fact(F::kActivityKind, "editing", 0.82f)}},
        EnrichRow{
            "editor_workspace_skips_one_word_and_issue_key",
            kEditor,
            window("Zed", "draft.txt - Notes - ABC-12 fix - Team Notes"),
            true,
            {fact(F::kArtifactKind, "file", 0.92f), fact(F::kArtifactName, "draft.txt", 0.95f),
             fact(F::kContainerKind, "workspace", 0.82f),
             fact(F::kContainerName, "Team Notes", 0.88f),
             fact(F::kActivityKind, "editing", 0.82f)}},
        EnrichRow{
            "editor_document_leaf_without_file_test",
            kEditor,
            with(window("Xcode", "Report.final - Xcode"),
                 [](auto& s) { s.document_path = "/nowhere/Build Notes/"; }),
            true,
            {fact(F::kArtifactKind, "file", 0.92f), fact(F::kArtifactName, "Build Notes", 0.95f),
             fact(F::kActivityKind, "editing", 0.82f)}},
        EnrichRow{"editor_needs_a_project_without_file_names",
                  kEditor,
                  with(window("Zed", "Welcome"),
                       [](auto& s) {
                         s.accessibility.roles_present = {"AXTextArea"};
                         s.cwd = "/nowhere/at/all";
                       }),
                  false,
                  {}},
        EnrichRow{
            "chat_channel_and_workspace",
            kChat,
            window("Slack", "#general - Acme - Slack"),
            true,
            {fact(F::kArtifactKind, "channel", 0.90f), fact(F::kArtifactName, "#general", 0.93f),
             fact(F::kContainerKind, "workspace", 0.70f), fact(F::kContainerName, "Acme", 0.82f)}},
        EnrichRow{
            "chat_thread_with_empty_domain",
            kChat,
            with(window("Slack", "Thread in #eng - Acme"), [](auto& s) { s.domain = ""; }),
            true,
            {fact(F::kArtifactKind, "conversation", 0.90f),
             fact(F::kArtifactName, "Thread in #eng", 0.93f),
             fact(F::kContainerKind, "workspace", 0.70f), fact(F::kContainerName, "", 0.82f),
             fact(F::kThreadName, "Thread in #eng", 0.82f), fact(F::kFocusKind, "thread", 0.74f),
             fact(F::kFocusName, "Thread in #eng", 0.76f)}},
        EnrichRow{
            "chat_message_segment_and_reply_thread",
            kChat,
            window("Teams", "Design review - Direct message with Ana - Reply from Bo"),
            true,
            {fact(F::kArtifactKind, "conversation", 0.90f),
             fact(F::kArtifactName, "Direct message with Ana", 0.93f),
             fact(F::kContainerKind, "workspace", 0.70f),
             fact(F::kContainerName, "Direct message with Ana", 0.82f),
             fact(F::kThreadName, "Reply from Bo", 0.82f), fact(F::kFocusKind, "thread", 0.74f),
             fact(F::kFocusName, "Reply from Bo", 0.76f)}},
        EnrichRow{"chat_by_service_domain_only",
                  kChat,
                  with(window("Chrome"), [](auto& s) { s.domain = "app.slack.com"; }),
                  true,
                  {fact(F::kContainerKind, "workspace", 0.70f),
                   fact(F::kContainerName, "app.slack.com", 0.82f)}},
        EnrichRow{
            "meeting_controls_and_series_key",
            kMeeting,
            with(window("Zoom", "Sync / Plan - Zoom"),
                 [](auto& s) {
                   s.accessibility.visible_labels = {"Mute", "Leave"};
                 }),
            true,
            {fact(F::kArtifactKind, "meeting", 0.90f), fact(F::kArtifactName, "Sync / Plan", 0.92f),
             fact(F::kMeetingSeriesName, "Sync / Plan", 0.84f),
             fact(F::kMeetingSeriesKey, "series::sync--plan", 0.78f),
             fact(F::kActivityKind, "presenting", 0.70f)}},
        EnrichRow{
            "meeting_host_and_whole_title",
            kMeeting,
            with(window("Chrome", "Chrome"), [](auto& s) { s.domain = "meet.google.com"; }),
            true,
            {fact(F::kArtifactKind, "meeting", 0.90f), fact(F::kArtifactName, "Chrome", 0.92f),
             fact(F::kMeetingSeriesName, "Chrome", 0.84f),
             fact(F::kMeetingSeriesKey, "series::chrome", 0.78f),
             fact(F::kActivityKind, "presenting", 0.70f)}},
        EnrichRow{"meeting_one_control_word_twice",
                  kMeeting,
                  with(window("Music", "mute mute"), [](auto&) {}),
                  false,
                  {}},
        EnrichRow{"terminal_by_app_name_outside_projects",
                  kTerminal,
                  with(window("Terminal"), [](auto& s) { s.cwd = "/nowhere/scratch"; }),
                  true,
                  {fact(F::kArtifactPath, "/nowhere/scratch", 0.75f),
                   fact(F::kActivityKind, "debugging", 0.62f)}},
        EnrichRow{
            "terminal_by_prompt_label_without_cwd",
            kTerminal,
            with(window("Warp"), [](auto& s) { s.accessibility.visible_labels = {"Prompt"}; }),
            true,
            {fact(F::kActivityKind, "debugging", 0.62f)}},
        EnrichRow{"tracker_issue_and_board",
                  kTracker,
                  with(window("Linear", "ENG-7 Fix crash - Tracker"),
                       [](auto& s) {
                         s.url = "https://tracker.example/issues/ENG-7";
                         s.accessibility.breadcrumbs = {"Team", "Sprint 12", "Board"};
                       }),
                  true,
                  {fact(F::kArtifactKind, "issue", 0.94f),
                   fact(F::kArtifactName, "ENG-7 Fix crash", 0.96f),
                   fact(F::kContainerKind, "tracker_board", 0.72f),
                   fact(F::kContainerName, "Sprint 12", 0.80f),
                   fact(F::kActivityKind, "planning", 0.68f)}},
        EnrichRow{
            "tracker_issue_key_anywhere_takes_that_segment",
            kTracker,
            window("Jira", "Board view - OPS-3 Outage"),
            true,
            {fact(F::kArtifactKind, "issue", 0.94f), fact(F::kArtifactName, "OPS-3 Outage", 0.96f),
             fact(F::kActivityKind, "planning", 0.68f)}},
        EnrichRow{"tracker_two_board_words",
                  kTracker,
                  with(window("Trello"),
                       [](auto& s) {
                         s.accessibility.headings = {"Backlog", "Triage"};
                       }),
                  true,
                  {fact(F::kActivityKind, "planning", 0.68f)}},
        EnrichRow{"tracker_one_board_word",
                  kTracker,
                  with(window("Trello"), [](auto& s) { s.accessibility.headings = {"Backlog"}; }),
                  false,
                  {}},
        EnrichRow{
            "design_score_two",
            kDesign,
            with(window("Figma", "Landing - Hero - Figma"),
                 [](auto& s) { s.accessibility.roles_present = {"AXCanvas"}; }),
            true,
            {fact(F::kArtifactKind, "frame", 0.68f),
             fact(F::kArtifactName, "Landing", 0.68f + 0.05f),
             fact(F::kContainerKind, "workspace", 0.70f), fact(F::kContainerName, "Hero", 0.76f),
             fact(F::kActivityKind, "designing", 0.80f)}},
        EnrichRow{
            "design_score_three_prototype",
            kDesign,
            with(window("Figma", "Landing - Hero - Figma"),
                 [](auto& s) {
                   s.accessibility.roles_present = {"AXCanvas"};
                   s.url = "https://design.example/proto/abc";
                 }),
            true,
            {fact(F::kArtifactKind, "prototype", 0.85f),
             fact(F::kArtifactName, "Landing", 0.85f + 0.05f),
             fact(F::kContainerKind, "workspace", 0.70f), fact(F::kContainerName, "Hero", 0.76f),
             fact(F::kActivityKind, "designing", 0.80f)}},
        EnrichRow{"design_component_label",
                  kDesign,
                  with(window("Sketch", "Buttons"),
                       [](auto& s) {
                         s.accessibility.visible_labels = {"Component", "Layers"};
                         s.url = "https://design.example/file/abc";
                       }),
                  true,
                  {fact(F::kArtifactKind, "component", 0.68f),
                   fact(F::kArtifactName, "Buttons", 0.68f + 0.05f),
                   fact(F::kActivityKind, "designing", 0.80f)}},
        EnrichRow{"design_board_label_without_title",
                  kDesign,
                  with(window("Miro"),
                       [](auto& s) {
                         s.accessibility.visible_labels = {"Board", "Layers"};
                         s.accessibility.roles_present = {"AXSVG"};
                       }),
                  true,
                  {fact(F::kActivityKind, "designing", 0.80f)}},
        EnrichRow{
            "design_score_one",
            kDesign,
            with(window("Preview"), [](auto& s) { s.accessibility.roles_present = {"AXCanvas"}; }),
            false,
            {}}),
    [](const auto& info) { return info.param.label; });

// The design confidences come out of 32-bit arithmetic exactly as stored texts show them.
TEST(DesignEnricher, confidences_are_32_bit_sums) {
  RawAppSnapshot s = window("Figma", "Landing - Hero - Figma");
  s.accessibility.roles_present = {"AXCanvas"};
  CandidateFacts low = DesignEnricher().enrich(s);
  EXPECT_EQ(float_text(low[0].confidence), "0.68");
  EXPECT_EQ(float_text(low[1].confidence), "0.73");
  s.url = "https://design.example/view/abc";
  CandidateFacts high = DesignEnricher().enrich(s);
  EXPECT_EQ(float_text(high[0].confidence), "0.85");
  EXPECT_EQ(float_text(high[1].confidence), "0.90000004");
  EXPECT_EQ(float_value(high[1].confidence).get<double>(), 0.9000000357627869);
}

class ProjectWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(repo() / ".git");
    std::filesystem::create_directories(repo() / "src");
  }
  std::filesystem::path repo() const { return home_.home() / "vesperly"; }

  test::TempHome home_;
};

TEST_F(ProjectWindows, editor_takes_document_and_working_folder_project) {
  RawAppSnapshot s = window("VS Code", "Welcome");
  s.document_path = (repo() / "src" / "lib.rs").string();
  s.cwd = repo().string();
  ASSERT_TRUE(EditorEnricher().applies(s));
  EXPECT_EQ(EditorEnricher().enrich(s),
            (CandidateFacts{
                fact(F::kArtifactKind, "file", 0.92f), fact(F::kArtifactName, "lib.rs", 0.95f),
                fact(F::kContainerKind, "repo", 0.82f), fact(F::kContainerName, "vesperly", 0.88f),
                fact(F::kContainerPath, repo().string(), 0.84f),
                fact(F::kActivityKind, "editing", 0.82f)}));
}

TEST_F(ProjectWindows, editor_applies_in_a_project_by_text_role_or_debug_words) {
  RawAppSnapshot s = window("Zed", "Welcome");
  s.cwd = (repo() / "src").string();
  EXPECT_FALSE(EditorEnricher().applies(s));
  s.focused_element = FocusedElementSnapshot{"AXTextArea", std::nullopt, std::nullopt, "x"};
  EXPECT_TRUE(EditorEnricher().applies(s));
  s.focused_element.reset();
  s.accessibility.roles_present = {"CodeEditor"};
  EXPECT_TRUE(EditorEnricher().applies(s));
  s.accessibility.roles_present.clear();
  s.window_title = "Run tests - Zed";
  EXPECT_TRUE(EditorEnricher().applies(s));
}

TEST_F(ProjectWindows, terminal_in_a_project_names_it_before_the_folder) {
  RawAppSnapshot s = window("iTerm2");
  s.accessibility.roles_present = {"AXTerminalView"};
  s.cwd = (repo() / "src").string();
  ASSERT_TRUE(TerminalEnricher().applies(s));
  EXPECT_EQ(TerminalEnricher().enrich(s),
            (CandidateFacts{fact(F::kContainerKind, "repo", 0.72f),
                            fact(F::kContainerName, "vesperly", 0.85f),
                            fact(F::kContainerPath, repo().string(), 0.80f),
                            fact(F::kArtifactPath, (repo() / "src").string(), 0.75f),
                            fact(F::kActivityKind, "debugging", 0.62f)}));
}

TEST(AppEnrichers, bare_snapshot_is_claimed_only_by_a_terminal_name) {
  for (const char* app : {"Notes", "Terminal"}) {
    RawAppSnapshot s = window(app);
    EXPECT_FALSE(EditorEnricher().applies(s)) << app;
    EXPECT_FALSE(ChatEnricher().applies(s)) << app;
    EXPECT_FALSE(MeetingEnricher().applies(s)) << app;
    EXPECT_FALSE(TrackerEnricher().applies(s)) << app;
    EXPECT_FALSE(DesignEnricher().applies(s)) << app;
    EXPECT_EQ(TerminalEnricher().applies(s), std::string(app) == "Terminal") << app;
  }
}

struct SlugRow {
  std::string name;
  std::string key;
};

class MeetingSeriesKey : public ::testing::TestWithParam<SlugRow> {};

TEST_P(MeetingSeriesKey, slug_of_the_name) {
  EXPECT_EQ(meeting_series_key(GetParam().name), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Names, MeetingSeriesKey,
                         ::testing::Values(SlugRow{"Sync / Plan", "series::sync--plan"},
                                           SlugRow{"Q3: Review", "series::q3-review"},
                                           SlugRow{"(Standup)", "series::standup"},
                                           SlugRow{"Caf\u00e9 Chat", "series::caf-chat"},
                                           SlugRow{"Weekly 1:1", "series::weekly-1-1"},
                                           SlugRow{"!!!", "series::"}));

}  // namespace
}  // namespace vesperly
