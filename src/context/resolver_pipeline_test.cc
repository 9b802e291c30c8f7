#include "context/resolver_pipeline.h"

#include <gtest/gtest.h>

#include <functional>

#include "context/candidate_fact_print.h"

namespace vesperly {
namespace {

RawAppSnapshot pipeline_window(std::string app, const std::function<void(RawAppSnapshot&)>& change = {}) {
  RawAppSnapshot s;
  s.app_name = std::move(app);
  s.capture_level = CaptureLevel::kDeepContext;
  if (change) change(s);
  return s;
}

float score_of(const RawAppSnapshot& s, SurfaceKind kind) {
  for (const SurfaceCandidate& c : score_surface_candidates(s)) {
    if (c.kind == kind) return c.score;
  }
  return -1;
}

TEST(SurfaceEvidence, maxima_and_order_of_candidates) {
  const auto candidates = score_surface_candidates(pipeline_window("x"));
  const std::vector<std::pair<SurfaceKind, float>> expected = {
      {SurfaceKind::kEditor, 5.75f}, {SurfaceKind::kTerminal, 4},  {SurfaceKind::kCanvas, 4.5f},
      {SurfaceKind::kTracker, 5.25f}, {SurfaceKind::kDocument, 4}, {SurfaceKind::kTable, 2.25f},
      {SurfaceKind::kChat, 3.25f},   {SurfaceKind::kMedia, 2.75f}, {SurfaceKind::kBrowser, 2}};
  ASSERT_EQ(candidates.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(candidates[i].kind, expected[i].first);
    EXPECT_FLOAT_EQ(candidates[i].max, expected[i].second);
    EXPECT_EQ(candidates[i].score, 0);
  }
}

struct SurfaceCase {
  const char* name;
  RawAppSnapshot snapshot;
  SurfaceKind kind;
  float confidence;
};

class SurfaceDecisionTest : public testing::TestWithParam<SurfaceCase> {};

TEST_P(SurfaceDecisionTest, decides) {
  const SurfaceDecision d = decide_surface(GetParam().snapshot);
  EXPECT_EQ(d.kind, GetParam().kind);
  EXPECT_FLOAT_EQ(d.confidence, GetParam().confidence);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SurfaceDecisionTest,
    testing::Values(
        SurfaceCase{"only_app_name", pipeline_window("Plain"), SurfaceKind::kUnknown, 0},
        SurfaceCase{"code_editor_full_score",
                    pipeline_window("Code",
                           [](RawAppSnapshot& s) {
                             s.document_path = "/src/app/main.rs";
                             s.window_title = "main.rs - app";
                             s.focused_element = FocusedElementSnapshot{"AXTextArea"};
                             s.cwd = "/src/app";
                           }),
                    SurfaceKind::kEditor, 1},
        SurfaceCase{"issue_page_beats_browser",
                    pipeline_window("Safari",
                           [](RawAppSnapshot& s) {
                             s.url = "https://example.com/acme/issues/12";
                             s.window_title = "ENG-12 Fix login";
                           }),
                    SurfaceKind::kTracker, 4 / 5.25f},
        SurfaceCase{"working_folder_alone_goes_to_editor",
                    pipeline_window("Shell", [](RawAppSnapshot& s) { s.cwd = "/tmp"; }),
                    SurfaceKind::kEditor, 1 / 5.75f},
        // Canvas role and table words both score 2; table is examined later and wins.
        SurfaceCase{"equal_scores_go_to_the_later_candidate",
                    pipeline_window("X",
                           [](RawAppSnapshot& s) {
                             s.accessibility.roles_present = {"AXCanvas"};
                             s.accessibility.visible_labels = {"Column", "Row"};
                           }),
                    SurfaceKind::kTable, 2 / 2.25f},
        SurfaceCase{"empty_url_still_counts_for_browser",
                    pipeline_window("X", [](RawAppSnapshot& s) { s.url = ""; }), SurfaceKind::kBrowser,
                    1.5f / 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SurfaceEvidence, signals_read_their_own_texts) {
  // The address is tested as stored: an upper-case path does not count.
  EXPECT_EQ(score_of(pipeline_window("X", [](auto& s) { s.url = "https://x/ISSUES/1"; }),
                     SurfaceKind::kTracker),
            0.5f);
  // One design word, even repeated, is not vocabulary.
  EXPECT_EQ(score_of(pipeline_window("X", [](auto& s) { s.window_title = "layer layer"; }),
                     SurfaceKind::kCanvas),
            0);
  // Menu items are part of the surface search text.
  EXPECT_EQ(score_of(pipeline_window("X", [](auto& s) { s.accessibility.menu_items = {"Shell"}; }),
                     SurfaceKind::kTerminal),
            1);
  EXPECT_EQ(score_of(pipeline_window("X", [](auto& s) { s.window_title = "#general - Acme"; }),
                     SurfaceKind::kChat),
            1.5f);
  EXPECT_EQ(score_of(pipeline_window("X", [](auto& s) { s.app_family = AppFamily::kElectron; }),
                     SurfaceKind::kBrowser),
            0);
}

TEST(RunResolver, facts_start_with_the_surface_fact) {
  const ResolverOutput out = run_resolver(pipeline_window("Plain"));
  ASSERT_FALSE(out.facts.empty());
  EXPECT_EQ(out.facts.front(), (CandidateFact{"unknown", 0, ResolutionStrategy::kSurfaceClassifier,
                                              CandidateField::kSurfaceKind}));
  EXPECT_EQ(out.context.surface.value, SurfaceKind::kUnknown);
}

RawAppSnapshot rich_window(CaptureLevel level, bool privacy = false) {
  return pipeline_window("Zoom", [&](RawAppSnapshot& s) {
    s.window_title = "Weekly Planning - Zoom Meeting";
    s.url = "https://example.com/board/roadmap";
    s.domain = "Example.com";
    s.accessibility.visible_labels = {"Mute", "Participants", "Leave"};
    s.capture_level = level;
    s.privacy_mode = privacy;
  });
}

TEST(RunResolver, privacy_keeps_only_app_surface_raw_and_strategies) {
  const ResolverOutput deep = run_resolver(rich_window(CaptureLevel::kDeepContext));
  const ResolverOutput priv = run_resolver(rich_window(CaptureLevel::kDeepContext, true));
  EXPECT_EQ(priv.facts, deep.facts);
  const ResolvedContext& c = priv.context;
  EXPECT_FALSE(c.container || c.artifact || c.focus || c.thread || c.meeting_series ||
               c.artifact_identity || c.workspace_identity || c.identity_anchor || c.activity);
  EXPECT_EQ(c.source.overall_confidence, 0);
  EXPECT_EQ(c.source.strategies, deep.context.source.strategies);
  EXPECT_EQ(c.surface, deep.context.surface);
  EXPECT_EQ(c.app, deep.context.app);
}

TEST(RunResolver, capture_levels_cut_the_context) {
  const ResolvedContext deep = run_resolver(rich_window(CaptureLevel::kDeepContext)).context;
  ASSERT_TRUE(deep.meeting_series);

  const ResolvedContext app_only = run_resolver(rich_window(CaptureLevel::kAppOnly)).context;
  EXPECT_FALSE(app_only.container || app_only.artifact || app_only.meeting_series ||
               app_only.activity || app_only.identity_anchor);
  EXPECT_EQ(app_only.source, deep.source);

  const ResolvedContext domain = run_resolver(rich_window(CaptureLevel::kDomainOnly)).context;
  EXPECT_EQ(domain.container, (ResolvedStructuredField{"site", "Example.com", std::nullopt,
                                                       "example.com", 0.9f}));
  EXPECT_FALSE(domain.artifact || domain.meeting_series || domain.identity_anchor);
  const ResolvedContext no_domain = run_resolver(pipeline_window("X", [](auto& s) {
                                      s.capture_level = CaptureLevel::kDomainOnly;
                                      s.window_title = "Notes - Plan";
                                    })).context;
  EXPECT_FALSE(no_domain.container);

  const ResolvedContext titled = run_resolver(rich_window(CaptureLevel::kDomainAndTitle)).context;
  EXPECT_EQ(titled.meeting_series, deep.meeting_series);
  EXPECT_FALSE(titled.focus || titled.thread || titled.activity);
  EXPECT_EQ(titled.identity_anchor,
            titled.artifact_identity ? titled.artifact_identity : titled.workspace_identity);

  const ResolvedContext workspace =
      run_resolver(rich_window(CaptureLevel::kWorkspaceContext)).context;
  EXPECT_EQ(workspace.identity_anchor, deep.meeting_series);
  EXPECT_EQ(workspace.activity, deep.activity);
  EXPECT_FALSE(workspace.focus || workspace.thread);
  EXPECT_EQ(workspace.source.overall_confidence, deep.source.overall_confidence);
}

TEST(RunResolver, domain_and_title_without_identities_has_no_anchor) {
  ResolvedContext c;
  c.meeting_series = ResolvedIdentityField{"meeting_series", "Sync", "series::sync", 0.8f};
  c.identity_anchor = c.meeting_series;
  cut_to_capture_level(c, pipeline_window("X", [](auto& s) { s.capture_level = CaptureLevel::kDomainAndTitle; }));
  EXPECT_TRUE(c.meeting_series);
  EXPECT_FALSE(c.identity_anchor);
}

}  // namespace
}  // namespace vesperly
