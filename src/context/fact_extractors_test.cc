#include "context/fact_extractors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "context/candidate_fact_print.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using F = CandidateField;
using S = ResolutionStrategy;

CandidateFact extractor_fact(F field, std::string value, float confidence, S source) {
  return CandidateFact{std::move(value), confidence, source, field};
}

RawAppSnapshot extractor_window(std::string app, std::optional<std::string> title = std::nullopt) {
  RawAppSnapshot s;
  s.app_name = std::move(app);
  s.window_title = std::move(title);
  return s;
}

// Every extractor in registry order, facts appended as the resolver appends them.
CandidateFacts run_all(const RawAppSnapshot& s, SurfaceKind surface) {
  static const TitleParserExtractor title;
  static const BreadcrumbExtractor breadcrumb;
  static const SidebarSelectionExtractor sidebar;
  static const TabStripExtractor tabs;
  static const FocusedElementExtractor focused;
  static const DocumentPathExtractor document;
  static const UrlParserExtractor url;
  static const ActivityClassifierExtractor activity;
  CandidateFacts all;
  for (const FactExtractor* e : std::initializer_list<const FactExtractor*>{
           &title, &breadcrumb, &sidebar, &tabs, &focused, &document, &url, &activity}) {
    CandidateFacts facts = e->extract(s, surface);
    all.insert(all.end(), facts.begin(), facts.end());
  }
  return all;
}

struct ExtractRow {
  std::string label;
  std::shared_ptr<FactExtractor> extractor;
  RawAppSnapshot snapshot;
  SurfaceKind surface;
  CandidateFacts expected;
};

void PrintTo(const ExtractRow& row, std::ostream* os) { *os << row.label; }

class Extractor : public ::testing::TestWithParam<ExtractRow> {};

TEST_P(Extractor, makes_its_facts_in_order_with_exact_values_and_confidences) {
  EXPECT_EQ(GetParam().extractor->extract(GetParam().snapshot, GetParam().surface),
            GetParam().expected);
}

RawAppSnapshot with_lists(std::function<void(AccessibilitySnapshot&)> fill) {
  RawAppSnapshot s = extractor_window("Notion");
  fill(s.accessibility);
  return s;
}

RawAppSnapshot with_focus(FocusedElementSnapshot focused) {
  RawAppSnapshot s = extractor_window("Notes");
  s.focused_element = std::move(focused);
  return s;
}

RawAppSnapshot with_address(std::optional<std::string> domain, std::optional<std::string> url) {
  RawAppSnapshot s = extractor_window("Chrome");
  s.domain = std::move(domain);
  s.url = std::move(url);
  return s;
}

const auto kTitle = std::make_shared<TitleParserExtractor>();
const auto kCrumbs = std::make_shared<BreadcrumbExtractor>();
const auto kSidebar = std::make_shared<SidebarSelectionExtractor>();
const auto kTabs = std::make_shared<TabStripExtractor>();
const auto kFocused = std::make_shared<FocusedElementExtractor>();
const auto kDocument = std::make_shared<DocumentPathExtractor>();
const auto kUrl = std::make_shared<UrlParserExtractor>();
constexpr auto kUnknown = SurfaceKind::kUnknown;

INSTANTIATE_TEST_SUITE_P(
    Windows, Extractor,
    ::testing::Values(
        ExtractRow{"title_file_and_container",
                   kTitle,
                   extractor_window("VS Code", "app.py - owner/repo"),
                   kUnknown,
                   {extractor_fact(F::kArtifactName, "app.py", 0.58f, S::kTitleParser),
                    extractor_fact(F::kContainerName, "owner/repo", 0.42f, S::kTitleParser),
                    extractor_fact(F::kArtifactKind, "file", 0.78f, S::kTitleParser)}},
        ExtractRow{"title_issue",
                   kTitle,
                   extractor_window("Linear", "ABC-12: Fix login \u2014 Linear"),
                   kUnknown,
                   {extractor_fact(F::kArtifactName, "ABC-12: Fix login", 0.58f, S::kTitleParser),
                    extractor_fact(F::kArtifactKind, "issue", 0.82f, S::kTitleParser)}},
        ExtractRow{"title_channel",
                   kTitle,
                   extractor_window("Slack", "#general - Acme - Slack"),
                   kUnknown,
                   {extractor_fact(F::kArtifactName, "#general", 0.58f, S::kTitleParser),
                    extractor_fact(F::kContainerName, "Acme", 0.42f, S::kTitleParser),
                    extractor_fact(F::kArtifactKind, "channel", 0.8f, S::kTitleParser)}},
        ExtractRow{"title_pull_request",
                   kTitle,
                   extractor_window("Safari", "PR #42 Fix cache | GitHub"),
                   kUnknown,
                   {extractor_fact(F::kArtifactName, "PR #42 Fix cache", 0.58f, S::kTitleParser),
                    extractor_fact(F::kContainerName, "GitHub", 0.42f, S::kTitleParser),
                    extractor_fact(F::kArtifactKind, "pull_request", 0.76f, S::kTitleParser)}},
        ExtractRow{"title_file_rule_comes_first",
                   kTitle,
                   extractor_window("Editor", "#notes.md"),
                   kUnknown,
                   {extractor_fact(F::kArtifactName, "#notes.md", 0.58f, S::kTitleParser),
                    extractor_fact(F::kArtifactKind, "file", 0.78f, S::kTitleParser)}},
        ExtractRow{"title_tab_otherwise",
                   kTitle,
                   extractor_window("Mail", "Inbox - Mail"),
                   kUnknown,
                   {extractor_fact(F::kArtifactName, "Inbox", 0.58f, S::kTitleParser),
                    extractor_fact(F::kArtifactKind, "tab", 0.4f, S::kTitleParser)}},
        ExtractRow{"title_only_the_app_name", kTitle, extractor_window("Slack", "Slack"), kUnknown, {}},
        ExtractRow{"title_absent", kTitle, extractor_window("Slack"), kUnknown, {}},
        ExtractRow{"breadcrumbs_first_and_last",
                   kCrumbs,
                   with_lists([](auto& a) { a.breadcrumbs = {"Team", "Specs", "Roadmap"}; }),
                   kUnknown,
                   {extractor_fact(F::kContainerName, "Team", 0.65f, S::kBreadcrumbParser),
                    extractor_fact(F::kArtifactName, "Roadmap", 0.72f, S::kBreadcrumbParser)}},
        ExtractRow{"one_breadcrumb_is_both",
                   kCrumbs,
                   with_lists([](auto& a) { a.breadcrumbs = {"Roadmap"}; }),
                   kUnknown,
                   {extractor_fact(F::kContainerName, "Roadmap", 0.65f, S::kBreadcrumbParser),
                    extractor_fact(F::kArtifactName, "Roadmap", 0.72f, S::kBreadcrumbParser)}},
        ExtractRow{"sidebar_first_selection",
                   kSidebar,
                   with_lists([](auto& a) { a.selected_sidebar_items = {"Projects", "Later"}; }),
                   kUnknown,
                   {extractor_fact(F::kContainerName, "Projects", 0.68f, S::kSidebarSelection)}},
        ExtractRow{"selected_tab",
                   kTabs,
                   with_lists([](auto& a) { a.selected_tabs = {"Inbox", "Sent"}; }),
                   kUnknown,
                   {extractor_fact(F::kArtifactName, "Inbox", 0.76f, S::kTabStrip),
                    extractor_fact(F::kArtifactKind, "tab", 0.55f, S::kTabStrip)}},
        ExtractRow{"focused_role_lower_cased_and_label",
                   kFocused,
                   with_focus({"AXTextArea", "Body", "Hello", std::nullopt}),
                   kUnknown,
                   {extractor_fact(F::kFocusKind, "axtextarea", 0.82f, S::kFocusedElement),
                    extractor_fact(F::kFocusName, "Body", 0.78f, S::kFocusedElement)}},
        ExtractRow{"empty_label_hides_the_placeholder",
                   kFocused,
                   with_focus({std::nullopt, "", std::nullopt, "Search"}),
                   kUnknown,
                   {}},
        ExtractRow{"empty_role_and_value_hint",
                   kFocused,
                   with_focus({"", std::nullopt, "query", "Search"}),
                   kUnknown,
                   {extractor_fact(F::kFocusKind, "", 0.82f, S::kFocusedElement),
                    extractor_fact(F::kFocusName, "query", 0.78f, S::kFocusedElement)}},
        ExtractRow{"placeholder_last",
                   kFocused,
                   with_focus({std::nullopt, std::nullopt, std::nullopt, "Find"}),
                   kUnknown,
                   {extractor_fact(F::kFocusName, "Find", 0.78f, S::kFocusedElement)}},
        ExtractRow{"url_site_and_last_piece",
                   kUrl,
                   with_address("github.com", "https://github.com/owner/repo/issues/12/"),
                   SurfaceKind::kBrowser,
                   {extractor_fact(F::kContainerKind, "site", 0.72f, S::kUrlParser),
                    extractor_fact(F::kContainerName, "github.com", 0.85f, S::kUrlParser),
                    extractor_fact(F::kArtifactName, "12", 0.48f, S::kUrlParser),
                    extractor_fact(F::kActivityKind, "browsing", 0.52f, S::kUrlParser)}},
        ExtractRow{"url_query_cut_first",
                   kUrl,
                   with_address(std::nullopt, "https://x.test/a/b?next=/c/d"),
                   SurfaceKind::kTracker,
                   {extractor_fact(F::kArtifactName, "b", 0.48f, S::kUrlParser),
                    extractor_fact(F::kActivityKind, "browsing", 0.52f, S::kUrlParser)}},
        ExtractRow{"url_host_and_fragment",
                   kUrl,
                   with_address("", "https://x.test/page#part"),
                   SurfaceKind::kEditor,
                   {extractor_fact(F::kArtifactName, "page#part", 0.48f, S::kUrlParser)}},
        ExtractRow{"url_without_path",
                   kUrl,
                   with_address(std::nullopt, "https://x.test"),
                   kUnknown,
                   {extractor_fact(F::kArtifactName, "x.test", 0.48f, S::kUrlParser)}},
        ExtractRow{"document_slashes_only",
                   kDocument,
                   [] {
                     RawAppSnapshot s = extractor_window("Preview");
                     s.document_path = "///";
                     return s;
                   }(),
                   kUnknown,
                   {}},
        ExtractRow{"document_file_without_cwd",
                   kDocument,
                   [] {
                     RawAppSnapshot s = extractor_window("Preview");
                     s.document_path = "/nowhere/Reports/q3 summary.pdf";
                     return s;
                   }(),
                   kUnknown,
                   {extractor_fact(F::kArtifactName, "q3 summary.pdf", 0.85f, S::kDocumentPath),
                    extractor_fact(F::kArtifactPath, "/nowhere/Reports/q3 summary.pdf", 0.95f,
                         S::kDocumentPath),
                    extractor_fact(F::kArtifactKind, "file", 0.84f, S::kDocumentPath)}}),
    [](const auto& info) { return info.param.label; });

TEST(DocumentPathExtractor, working_folder_project_or_leaf) {
  test::TempHome home;
  const std::filesystem::path repo = home.home() / "vesperly";
  std::filesystem::create_directories(repo / ".git");
  std::filesystem::create_directories(repo / "src");
  std::filesystem::create_directories(home.home() / "scratch");
  RawAppSnapshot s = extractor_window("Terminal");
  s.cwd = (repo / "src").string();
  EXPECT_EQ(DocumentPathExtractor().extract(s, SurfaceKind::kTerminal),
            (CandidateFacts{extractor_fact(F::kContainerName, "vesperly", 0.82f, S::kDocumentPath),
                            extractor_fact(F::kContainerKind, "repo", 0.7f, S::kDocumentPath),
                            extractor_fact(F::kContainerPath, repo.string(), 0.78f, S::kDocumentPath)}));
  s.cwd = (home.home() / "scratch").string();
  EXPECT_EQ(DocumentPathExtractor().extract(s, SurfaceKind::kTerminal),
            (CandidateFacts{extractor_fact(F::kContainerName, "scratch", 0.74f, S::kDocumentPath),
                            extractor_fact(F::kContainerKind, "workspace", 0.6f, S::kDocumentPath)}));
}

struct ActivityRow {
  std::optional<std::string> title;
  std::optional<std::string> role;
  SurfaceKind surface;
  std::string expected;
};

class ActivityClassifier : public ::testing::TestWithParam<ActivityRow> {};

TEST_P(ActivityClassifier, first_matching_rule_at_058) {
  RawAppSnapshot s = extractor_window("App", GetParam().title);
  if (GetParam().role) {
    s.focused_element = FocusedElementSnapshot{GetParam().role, std::nullopt, std::nullopt, "x"};
  }
  EXPECT_EQ(
      ActivityClassifierExtractor().extract(s, GetParam().surface),
      (CandidateFacts{extractor_fact(F::kActivityKind, GetParam().expected, 0.58f, S::kActivityClassifier)}));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ActivityClassifier,
    ::testing::Values(
        ActivityRow{std::nullopt, std::nullopt, SurfaceKind::kUnknown, "viewing"},
        ActivityRow{"Debug console", "AXTextField", SurfaceKind::kBrowser, "editing"},
        ActivityRow{"debug session", std::nullopt, SurfaceKind::kEditor, "editing"},
        ActivityRow{"Debug", std::nullopt, SurfaceKind::kTerminal, "editing"},
        ActivityRow{"The contest results", std::nullopt, SurfaceKind::kBrowser, "debugging"},
        ActivityRow{"Code Review notes", std::nullopt, SurfaceKind::kDocument, "reviewing"},
        ActivityRow{"Weekly slides", std::nullopt, SurfaceKind::kBrowser, "presenting"},
        ActivityRow{"An explanation", std::nullopt, SurfaceKind::kBrowser, "planning"},
        ActivityRow{"News", std::nullopt, SurfaceKind::kTracker, "browsing"},
        ActivityRow{"News", "AXButton", SurfaceKind::kChat, "viewing"}));

TEST(FactExtractors, bare_snapshot_yields_only_the_classifier_and_an_address_adds_url_facts) {
  RawAppSnapshot s = extractor_window("Finder");
  EXPECT_EQ(run_all(s, SurfaceKind::kUnknown),
            (CandidateFacts{extractor_fact(F::kActivityKind, "viewing", 0.58f, S::kActivityClassifier)}));
  s.url = "https://docs.example/guide";
  EXPECT_EQ(run_all(s, SurfaceKind::kBrowser),
            (CandidateFacts{extractor_fact(F::kArtifactName, "guide", 0.48f, S::kUrlParser),
                            extractor_fact(F::kActivityKind, "browsing", 0.52f, S::kUrlParser),
                            extractor_fact(F::kActivityKind, "browsing", 0.58f, S::kActivityClassifier)}));
}

TEST(CandidateField, texts_round_trip_at_their_codes) {
  const std::vector<std::string_view> texts = {
      "container_kind", "container_name",      "container_path",     "artifact_kind",
      "artifact_name",  "artifact_path",       "focus_kind",         "focus_name",
      "thread_name",    "meeting_series_name", "meeting_series_key", "activity_kind",
      "surface_kind"};
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(candidate_field_name(static_cast<CandidateField>(i)), texts[i]);
    EXPECT_EQ(candidate_field_from_name(texts[i]), static_cast<CandidateField>(i));
  }
  EXPECT_EQ(candidate_field_from_name("Artifact_name"), std::nullopt);
}

}  // namespace
}  // namespace vesperly
