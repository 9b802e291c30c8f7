#include "context/resolver_pipeline.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "base/strings.h"
#include "context/fact_extractors.h"
#include "context/label_tests.h"
#include "context/text_fold.h"
#include "context/window_title.h"
#include "base/unicode_lower.h"
#include "base/utf8.h"

namespace vesperly {
namespace {

using Words = std::initializer_list<std::string_view>;

// Distinct words of the list found in the text (the lists hold no duplicates).
bool contains_two_of(std::string_view text, Words words) {
  int found = 0;
  for (std::string_view w : words) {
    if (contains(text, w) && ++found >= 2) return true;
  }
  return false;
}

bool some_role_contains(const std::vector<std::string>& roles_lower, Words words) {
  return std::any_of(roles_lower.begin(), roles_lower.end(),
                     [&](const std::string& r) { return contains_any(r, words); });
}

class Scorer {
 public:
  explicit Scorer(SurfaceKind kind) { candidate_.kind = kind; }
  Scorer& signal(float weight, bool fires) {
    candidate_.max += weight;
    if (fires) candidate_.score += weight;
    return *this;
  }
  SurfaceCandidate done() const { return candidate_; }

 private:
  SurfaceCandidate candidate_;
};

bool doc_title_segment(std::string_view segment) {
  const std::string_view trimmed = trim_unicode_white_space(segment);
  return !trimmed.empty() && !looks_like_file_name(trimmed) && !looks_like_issue_key(trimmed) &&
         has_two_words(trimmed);
}

bool hash_prefixed_segment(std::string_view segment) {
  size_t at = 0;
  return next_word(segment, at).starts_with('#');
}

ResolvedStructuredField site_container(const std::string& domain) {
  return ResolvedStructuredField{"site", domain, std::nullopt, unicode_lower(domain), 0.9f};
}

std::optional<ResolvedIdentityField> first_present(
    std::initializer_list<const std::optional<ResolvedIdentityField>*> members) {
  for (const auto* member : members) {
    if (*member) return *member;
  }
  return std::nullopt;
}

ResolverRegistry build_registry() {
  ResolverRegistry registry;
  registry.extractors.push_back(std::make_unique<TitleParserExtractor>());
  registry.extractors.push_back(std::make_unique<BreadcrumbExtractor>());
  registry.extractors.push_back(std::make_unique<SidebarSelectionExtractor>());
  registry.extractors.push_back(std::make_unique<TabStripExtractor>());
  registry.extractors.push_back(std::make_unique<FocusedElementExtractor>());
  registry.extractors.push_back(std::make_unique<DocumentPathExtractor>());
  registry.extractors.push_back(std::make_unique<UrlParserExtractor>());
  registry.extractors.push_back(std::make_unique<ActivityClassifierExtractor>());
  registry.enrichers.push_back(std::make_unique<EditorEnricher>());
  registry.enrichers.push_back(std::make_unique<ChatEnricher>());
  registry.enrichers.push_back(std::make_unique<MeetingEnricher>());
  registry.enrichers.push_back(std::make_unique<TerminalEnricher>());
  registry.enrichers.push_back(std::make_unique<TrackerEnricher>());
  registry.enrichers.push_back(std::make_unique<DesignEnricher>());
  registry.assembler = std::make_unique<AssembleResolvedContext>();
  return registry;
}

}  // namespace

const ResolverRegistry& ResolverRegistry::instance() {
  static const ResolverRegistry registry = build_registry();
  return registry;
}

std::string surface_search_text(const RawAppSnapshot& s) {
  const AccessibilitySnapshot& a = s.accessibility;
  return lower_space_joined({&s.window_title, &s.url, &s.domain},
                            {&a.visible_labels, &a.headings, &a.selected_sidebar_items,
                             &a.breadcrumbs, &a.selected_tabs, &a.menu_items});
}

std::vector<SurfaceCandidate> score_surface_candidates(const SnapshotView& view) {
  const RawAppSnapshot& s = view.raw();
  const std::string search = surface_search_text(s);
  const std::string& app = view.app_name_lower();
  const std::string& role = view.focused_role_lower();
  const std::vector<std::string>& roles = view.roles_lower();
  const std::vector<std::string>& segments = view.title_segments();
  auto some_segment = [&](auto&& test) { return std::any_of(segments.begin(), segments.end(), test); };
  const bool has_url = s.url.has_value();
  const std::string_view url = has_url ? std::string_view(*s.url) : std::string_view();

  std::vector<SurfaceCandidate> out;
  out.reserve(9);
  out.push_back(
      Scorer(SurfaceKind::kEditor)
          .signal(2, s.document_path && looks_like_file_name(*s.document_path))
          .signal(1.5f, some_segment([](const std::string& x) { return looks_like_file_name(x); }))
          .signal(1, contains_any(role, {"text", "editor"}))
          .signal(1, s.cwd.has_value())
          .signal(0.25f, contains_any(app, {"code", "cursor", "jetbrains", "zed", "fleet", "nova"}))
          .done());
  out.push_back(Scorer(SurfaceKind::kTerminal)
                    .signal(2, contains(role, "terminal") || some_role_contains(roles, {"terminal"}))
                    .signal(1, contains_any(search, {"shell", "prompt"}))
                    .signal(0.75f, s.cwd.has_value())
                    .signal(0.25f, contains_any(app, {"terminal", "iterm", "warp", "ghostty",
                                                      "wezterm"}))
                    .done());
  out.push_back(
      Scorer(SurfaceKind::kCanvas)
          .signal(2, some_role_contains(roles, {"canvas", "svg"}))
          .signal(1.25f, contains_two_of(search, {"layer", "frame", "artboard", "prototype",
                                                  "component", "assets"}))
          .signal(1, has_url && contains_any(url, {"/file/", "/design/", "/board/", "/proto/",
                                                   "/view/"}))
          .signal(0.25f, contains_any(app, {"figma", "sketch", "penpot", "draw", "miro"}))
          .done());
  out.push_back(
      Scorer(SurfaceKind::kTracker)
          .signal(2, some_segment([](const std::string& x) { return looks_like_issue_key(x); }))
          .signal(1.5f, has_url && contains_any(url, {"/issue/", "/issues/", "/ticket/",
                                                      "/tickets/", "/task/", "/tasks/", "/card/",
                                                      "/cards/"}))
          .signal(1, contains_two_of(search, {"backlog", "sprint", "triage", "board",
                                              "in progress"}))
          .signal(0.5f, has_url)
          .signal(0.25f, contains_any(app, {"linear", "jira", "shortcut", "height"}))
          .done());
  out.push_back(
      Scorer(SurfaceKind::kDocument)
          .signal(1.5f, contains_any(role, {"text", "textarea"}))
          .signal(1.25f, some_segment([](const std::string& x) { return doc_title_segment(x); }))
          .signal(1, contains_any(search, {"heading", "outline", "table of contents"}))
          .signal(0.25f, contains_any(app, {"word", "notion", "obsidian", "notes", "craft"}))
          .done());
  out.push_back(
      Scorer(SurfaceKind::kTable)
          .signal(2, contains_two_of(search, {"table", "sheet", "column", "row", "cell", "grid"}))
          .signal(0.25f, contains_any(app, {"excel", "numbers", "sheets"}))
          .done());
  out.push_back(
      Scorer(SurfaceKind::kChat)
          .signal(1.5f,
                  some_segment([](const std::string& x) { return hash_prefixed_segment(x); }))
          .signal(1.5f, contains_two_of(search, {"channel", "thread", "conversation", "message",
                                                 "dm"}))
          .signal(0.25f, contains_any(app, {"slack", "discord", "telegram", "teams", "messages"}))
          .done());
  out.push_back(Scorer(SurfaceKind::kMedia)
                    .signal(1.5f, contains_any(search, {"playlist", "album", "now playing"}))
                    .signal(1, some_role_contains(roles, {"slider"}))
                    .signal(0.25f, contains_any(app, {"spotify", "music", "podcast"}))
                    .done());
  const bool web_family = s.app_family && (*s.app_family == AppFamily::kChromium ||
                                           *s.app_family == AppFamily::kWebkit ||
                                           *s.app_family == AppFamily::kGecko);
  out.push_back(
      Scorer(SurfaceKind::kBrowser).signal(1.5f, has_url).signal(0.5f, web_family).done());
  return out;
}

SurfaceDecision decide_surface(const SnapshotView& snapshot) {
  const std::vector<SurfaceCandidate> candidates = score_surface_candidates(snapshot);
  const SurfaceCandidate* best = &candidates.front();
  for (const SurfaceCandidate& candidate : candidates) {
    if (candidate.score >= best->score) best = &candidate;
  }
  if (best->score <= 0) return SurfaceDecision{};
  return SurfaceDecision{best->kind, std::min(best->score / best->max, 1.0f)};
}

void cut_to_capture_level(ResolvedContext& c, const RawAppSnapshot& snapshot) {
  if (snapshot.privacy_mode) {
    c.container.reset();
    c.artifact.reset();
    c.focus.reset();
    c.thread.reset();
    c.meeting_series.reset();
    c.artifact_identity.reset();
    c.workspace_identity.reset();
    c.identity_anchor.reset();
    c.activity.reset();
    c.source.overall_confidence = 0;
    return;
  }
  switch (snapshot.capture_level) {
    case CaptureLevel::kAppOnly:
    case CaptureLevel::kDomainOnly: {
      ResolvedContext kept;
      kept.app = c.app;
      kept.surface = c.surface;
      kept.raw = c.raw;
      kept.source = c.source;
      c = std::move(kept);
      if (snapshot.capture_level == CaptureLevel::kDomainOnly && snapshot.domain) {
        c.container = site_container(*snapshot.domain);
      }
      return;
    }
    case CaptureLevel::kDomainAndTitle:
      c.focus.reset();
      c.thread.reset();
      c.activity.reset();
      c.identity_anchor = first_present({&c.artifact_identity, &c.workspace_identity});
      return;
    case CaptureLevel::kWorkspaceContext:
      c.focus.reset();
      c.thread.reset();
      c.identity_anchor =
          first_present({&c.meeting_series, &c.artifact_identity, &c.workspace_identity});
      return;
    case CaptureLevel::kDeepContext:
      return;
  }
}

ResolverOutput run_resolver(const SnapshotView& view) {
  const RawAppSnapshot& snapshot = view.raw();
  const ResolverRegistry& registry = ResolverRegistry::instance();
  const SurfaceDecision surface = decide_surface(view);
  ResolverOutput out;
  // Room for what the extractors and enrichers of a window usually claim, so the list is not
  // moved as it grows.
  out.facts.reserve(48);
  out.facts.push_back(CandidateFact{std::string(surface_kind_name(surface.kind)),
                                    surface.confidence, ResolutionStrategy::kSurfaceClassifier,
                                    CandidateField::kSurfaceKind});
  for (const auto& extractor : registry.extractors) {
    CandidateFacts facts = extractor->extract(view, surface.kind);
    out.facts.insert(out.facts.end(), std::make_move_iterator(facts.begin()),
                     std::make_move_iterator(facts.end()));
  }
  for (const auto& enricher : registry.enrichers) {
    if (!enricher->applies(view)) continue;
    CandidateFacts facts = enricher->enrich(view);
    out.facts.insert(out.facts.end(), std::make_move_iterator(facts.begin()),
                     std::make_move_iterator(facts.end()));
  }
  out.context = registry.assembler->assemble(out.facts, snapshot, surface.kind);
  cut_to_capture_level(out.context, snapshot);
  return out;
}

}  // namespace vesperly
