#include "context/context_assembler.h"

#include <gtest/gtest.h>

#include "context/candidate_fact_print.h"

namespace vesperly {
namespace {

using F = CandidateField;
using S = ResolutionStrategy;

CandidateFact assembler_fact(F field, std::string value, float confidence, S source = S::kTitleParser) {
  return CandidateFact{std::move(value), confidence, source, field};
}

RawAppSnapshot assembler_window() {
  RawAppSnapshot s;
  s.app_name = "Code";
  s.process_name = "Electron";
  s.bundle_id = "com.example.code";
  s.window_title = "main.rs - vesperly";
  s.domain = "example.com";
  return s;
}

ResolvedContext assemble(const CandidateFacts& facts,
                         SurfaceKind fallback = SurfaceKind::kUnknown) {
  return AssembleResolvedContext().assemble(facts, assembler_window(), fallback);
}

TEST(VoteCandidates, agreement_outweighs_one_confident_claim) {
  const CandidateFacts facts = {
      assembler_fact(F::kArtifactName, "plan", 0.58f, S::kTitleParser),
      assembler_fact(F::kArtifactName, "other", 0.85f, S::kBreadcrumbParser),
      assembler_fact(F::kThreadName, "plan", 0.99f),
      assembler_fact(F::kArtifactName, "plan", 0.72f, S::kTabStrip),
  };
  const auto vote = vote_candidates(facts, F::kArtifactName);
  ASSERT_TRUE(vote);
  EXPECT_EQ(vote->value, "plan");
  EXPECT_FLOAT_EQ(vote->confidence, 0.65f);
  EXPECT_EQ(vote->sources, (std::vector<S>{S::kTitleParser, S::kTabStrip}));
}

TEST(VoteCandidates, no_fact_gives_no_outcome_and_confidence_is_limited) {
  EXPECT_FALSE(vote_candidates({assembler_fact(F::kArtifactName, "a", 0.4f)}, F::kFocusName));
  EXPECT_FLOAT_EQ(vote_candidates({assembler_fact(F::kFocusName, "a", 0.4f)}, F::kFocusName)->confidence,
                  0.4f);
  EXPECT_FLOAT_EQ(vote_candidates({assembler_fact(F::kFocusName, "a", 1.7f)}, F::kFocusName)->confidence,
                  1.0f);
}

TEST(VoteCandidates, values_group_by_exact_text) {
  const CandidateFacts facts = {assembler_fact(F::kFocusName, "Plan", 0.5f), assembler_fact(F::kFocusName, "plan", 0.6f),
                                assembler_fact(F::kFocusName, "plan ", 0.55f)};
  EXPECT_EQ(vote_candidates(facts, F::kFocusName)->value, "plan");
}

// Equal scores go to the group whose first fact came last.
TEST(VoteCandidates, equal_scores_go_to_the_group_first_seen_last) {
  const CandidateFacts facts = {
      assembler_fact(F::kArtifactName, "first", 0.5f, S::kTitleParser),
      assembler_fact(F::kArtifactName, "second", 0.25f, S::kTabStrip),
      assembler_fact(F::kArtifactName, "second", 0.25f, S::kTabStrip),
      assembler_fact(F::kArtifactName, "third", 0.5f, S::kBreadcrumbParser),
  };
  // first: 0.6, second: 0.7, third: 0.6 -> second by score.
  EXPECT_EQ(vote_candidates(facts, F::kArtifactName)->value, "second");
  const CandidateFacts tied = {assembler_fact(F::kArtifactName, "b", 0.5f), assembler_fact(F::kArtifactName, "a", 0.5f)};
  EXPECT_EQ(vote_candidates(tied, F::kArtifactName)->value, "a");
  const CandidateFacts reversed = {assembler_fact(F::kArtifactName, "a", 0.5f),
                                   assembler_fact(F::kArtifactName, "b", 0.5f)};
  EXPECT_EQ(vote_candidates(reversed, F::kArtifactName)->value, "b");
}

struct KeyCase {
  const char* prefix;
  const char* text;
  const char* key;
};

class IdentityKey : public testing::TestWithParam<KeyCase> {};

TEST_P(IdentityKey, slug) {
  EXPECT_EQ(make_identity_key(GetParam().prefix, GetParam().text), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityKey,
    testing::Values(KeyCase{"field", "Q3 Plan (final)", "field:q3-plan-final"},
                    KeyCase{"thread", "?!…", "thread"}, KeyCase{"thread", "", "thread"},
                    KeyCase{"x", "a   b", "x:a--b"}, KeyCase{"x", "Ünïcode", "x:n-code"},
                    // A run of n dashes keeps n / 2 rounded up; outer ones are cut.
                    KeyCase{"x", "a--b", "x:a-b"}, KeyCase{"x", "a    b", "x:a--b"},
                    KeyCase{"x", "a-----b", "x:a---b"}, KeyCase{"x", "-- a --", "x:a"},
                    KeyCase{"x", "A\xff" "B", "x:a-b"}));

TEST(VoteStructuredField, key_is_path_else_name_slug_and_kind_alone_has_no_key) {
  const auto with_path = vote_structured_field(
      {assembler_fact(F::kContainerKind, "repo", 0.9f, S::kDocumentPath),
       assembler_fact(F::kContainerName, "Vesperly", 0.8f, S::kTitleParser),
       assembler_fact(F::kContainerPath, "/src/vesperly", 0.7f, S::kDocumentPath)},
      F::kContainerKind, F::kContainerName, F::kContainerPath);
  ASSERT_TRUE(with_path);
  EXPECT_EQ(with_path->field.key, "/src/vesperly");
  EXPECT_FLOAT_EQ(with_path->field.confidence, 0.8f);
  EXPECT_EQ(with_path->sources, (std::vector<S>{S::kDocumentPath, S::kTitleParser, S::kDocumentPath}));

  const auto named = vote_structured_field({assembler_fact(F::kFocusName, "Q3 Plan (final)", 0.5f)},
                                           F::kFocusKind, F::kFocusName, std::nullopt);
  EXPECT_EQ(named->field.key, "field:q3-plan-final");
  EXPECT_FALSE(named->field.kind);

  const auto kind_only = vote_structured_field({assembler_fact(F::kArtifactKind, "tab", 0.6f)},
                                               F::kArtifactKind, F::kArtifactName,
                                               F::kArtifactPath);
  ASSERT_TRUE(kind_only);
  EXPECT_FALSE(kind_only->field.name || kind_only->field.path || kind_only->field.key);
  EXPECT_FALSE(identity_of_structured_field("artifact", kind_only->field));
  EXPECT_FALSE(vote_structured_field({}, F::kFocusKind, F::kFocusName, std::nullopt));
}

TEST(Assemble, without_surface_fact_uses_fallback_at_default_confidence) {
  const ResolvedContext context = assemble({}, SurfaceKind::kTerminal);
  EXPECT_EQ(context.surface.value, SurfaceKind::kTerminal);
  EXPECT_FLOAT_EQ(context.surface.confidence, 0.65f);
  EXPECT_TRUE(context.source.strategies.empty());
  EXPECT_FLOAT_EQ(context.source.overall_confidence, 0.65f);
  EXPECT_EQ(context.app, (ResolvedApp{"Code", "Electron", "com.example.code"}));
  EXPECT_EQ(context.raw, (RawContextEcho{"main.rs - vesperly", std::nullopt, "example.com"}));
}

TEST(Assemble, unknown_texts_read_as_unknown_kinds) {
  const ResolvedContext context = assemble({assembler_fact(F::kSurfaceKind, "spreadsheet", 0.5f),
                                            assembler_fact(F::kActivityKind, "juggling", 0.6f)},
                                           SurfaceKind::kEditor);
  EXPECT_EQ(context.surface.value, SurfaceKind::kUnknown);
  EXPECT_EQ(context.activity, (ResolvedActivityField{ActivityKind::kUnknown, 0.6f}));
}

TEST(Assemble, workspace_identity_only_for_workspace_container_kinds) {
  const auto board = assemble({assembler_fact(F::kContainerKind, "tracker_board", 0.8f),
                               assembler_fact(F::kContainerName, "Sprint", 0.8f)});
  EXPECT_FALSE(board.workspace_identity);
  const auto repo = assemble({assembler_fact(F::kContainerKind, "repo", 0.8f),
                              assembler_fact(F::kContainerName, "Sprint", 0.8f)});
  ASSERT_TRUE(repo.workspace_identity);
  EXPECT_EQ(*repo.workspace_identity,
            (ResolvedIdentityField{"workspace", "Sprint", "field:sprint", 0.8f}));
}

struct AnchorCase {
  float artifact_confidence;
  const char* anchor_kind;
};

class AnchorChoice : public testing::TestWithParam<AnchorCase> {};

// A meeting series at 0.84 scores 1.02 against an artifact identity's confidence + 0.1.
TEST_P(AnchorChoice, bonus_decides_and_later_candidate_wins_ties) {
  const ResolvedContext context =
      assemble({assembler_fact(F::kMeetingSeriesName, "Weekly Sync", 0.84f, S::kAppEnricher),
                assembler_fact(F::kMeetingSeriesKey, "series::weekly-sync", 0.84f, S::kAppEnricher),
                assembler_fact(F::kArtifactName, "Notes", GetParam().artifact_confidence)});
  ASSERT_TRUE(context.identity_anchor);
  EXPECT_EQ(context.identity_anchor->kind, GetParam().anchor_kind);
  const float own = std::string(GetParam().anchor_kind) == "artifact"
                        ? GetParam().artifact_confidence
                        : 0.84f;
  EXPECT_FLOAT_EQ(context.identity_anchor->confidence, own);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnchorChoice,
                         testing::Values(AnchorCase{0.95f, "artifact"},
                                         AnchorCase{0.9f, "meeting_series"},
                                         AnchorCase{0.78f, "meeting_series"}));

TEST(Assemble, anchor_tie_goes_to_later_candidate) {
  // A workspace whose score equals the thread's: the workspace is examined later and wins.
  const float thread = 0.5f;
  const float workspace = (thread + 0.14f) - 0.06f;
  ASSERT_EQ(workspace + 0.06f, thread + 0.14f);
  const ResolvedContext context = assemble(
      {assembler_fact(F::kThreadName, "general", thread), assembler_fact(F::kContainerName, "Acme", workspace),
       assembler_fact(F::kContainerKind, "team", workspace)});
  ASSERT_TRUE(context.identity_anchor);
  EXPECT_EQ(context.identity_anchor->kind, "workspace");
  EXPECT_FLOAT_EQ(context.identity_anchor->confidence, workspace);
  EXPECT_EQ(context.thread->key, "thread:general");
}

TEST(Assemble, meeting_series_key_vote_wins_even_when_empty) {
  const auto keyed = assemble({assembler_fact(F::kMeetingSeriesName, "Standup", 0.8f),
                               assembler_fact(F::kMeetingSeriesKey, "", 0.6f)});
  ASSERT_TRUE(keyed.meeting_series);
  EXPECT_EQ(keyed.meeting_series->kind, "meeting_series");
  EXPECT_EQ(keyed.meeting_series->name, "Standup");
  EXPECT_EQ(keyed.meeting_series->key, "");
  EXPECT_FLOAT_EQ(keyed.meeting_series->confidence, 0.7f);
  const auto named = assemble({assembler_fact(F::kMeetingSeriesName, "Standup", 0.8f)});
  EXPECT_EQ(named.meeting_series->key, "meeting_series:standup");
}

TEST(Assemble, fully_worked_editor_context) {
  const CandidateFacts facts = {
      assembler_fact(F::kSurfaceKind, "editor", 1.0f, S::kSurfaceClassifier),
      assembler_fact(F::kArtifactKind, "file", 0.8f, S::kTitleParser),
      assembler_fact(F::kArtifactName, "main.rs", 0.8f, S::kTitleParser),
      assembler_fact(F::kContainerKind, "repo", 0.7f, S::kDocumentPath),
      assembler_fact(F::kContainerName, "vesperly", 0.7f, S::kDocumentPath),
      assembler_fact(F::kContainerPath, "/src/vesperly", 0.7f, S::kDocumentPath),
      assembler_fact(F::kArtifactPath, "/src/vesperly/main.rs", 0.9f, S::kDocumentPath),
      assembler_fact(F::kActivityKind, "coding", 0.7f, S::kActivityClassifier),
      assembler_fact(F::kArtifactName, "main.rs", 0.9f, S::kAppEnricher),
  };
  const ResolvedContext c = assemble(facts);
  EXPECT_EQ(c.surface, (ResolvedField{SurfaceKind::kEditor, 1.0f}));
  ASSERT_TRUE(c.container);
  EXPECT_EQ(c.container->kind, "repo");
  EXPECT_EQ(c.container->name, "vesperly");
  EXPECT_EQ(c.container->key, "/src/vesperly");
  const float w = c.container->confidence;
  EXPECT_FLOAT_EQ(w, 0.7f);
  ASSERT_TRUE(c.artifact);
  EXPECT_EQ(c.artifact->key, "/src/vesperly/main.rs");
  EXPECT_FLOAT_EQ(c.artifact->confidence, (0.8f + 0.85f + 0.9f) / 3);
  EXPECT_EQ(c.artifact_identity->name, "main.rs");
  EXPECT_EQ(c.workspace_identity->key, "/src/vesperly");
  // Artifact identity 0.85 + 0.1 beats the repository's 0.7 + 0.06.
  EXPECT_EQ(c.identity_anchor->kind, "artifact");
  EXPECT_EQ(c.identity_anchor->key, "/src/vesperly/main.rs");
  EXPECT_EQ(c.source.strategies,
            (std::vector<S>{S::kSurfaceClassifier, S::kDocumentPath, S::kTitleParser,
                            S::kAppEnricher, S::kActivityClassifier}));
  // surface, container, artifact, artifact identity, workspace identity, anchor, activity.
  const float a = c.artifact->confidence;
  EXPECT_FLOAT_EQ(c.source.overall_confidence, (1.0f + w + a + a + w + a + 0.7f) / 7);
}

}  // namespace
}  // namespace vesperly
