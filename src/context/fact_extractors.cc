#include "context/fact_extractors.h"

#include <array>

#include "base/strings.h"
#include "context/label_tests.h"
#include "context/project_paths.h"
#include "context/text_fold.h"
#include "context/window_title.h"
#include "base/unicode_lower.h"
#include "base/utf8.h"

namespace vesperly {
namespace {

using F = CandidateField;

// Appends facts of one strategy.
class Facts {
 public:
  explicit Facts(ResolutionStrategy source) : source_(source) {}
  Facts& add(CandidateField field, std::string_view value, float confidence) {
    // An extractor makes a handful of facts: one allocation, not one per doubling.
    if (facts_.empty()) facts_.reserve(8);
    facts_.push_back(CandidateFact{std::string(value), confidence, source_, field});
    return *this;
  }
  CandidateFacts take() { return std::move(facts_); }

 private:
  ResolutionStrategy source_;
  CandidateFacts facts_;
};

// The last piece of a path (cut at "/" and "\") that is not blank, trimmed.
std::optional<std::string> leaf_name(std::string_view path) {
  auto pieces = split_at_any(path, "/\\");
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    std::string_view trimmed = trim_unicode_white_space(*it);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

std::pair<std::string_view, float> title_artifact_kind(std::string_view first) {
  if (looks_like_file_name(first)) return {"file", 0.78f};
  if (looks_like_issue_key(first)) return {"issue", 0.82f};
  size_t at = 0;
  if (next_word(first, at).starts_with('#')) {
    return {"channel", 0.8f};
  }
  const std::string lower = unicode_lower(trim_unicode_white_space(first));
  if (lower.starts_with("pr #") || lower.starts_with("pull request #") ||
      contains(lower, "/pull/") || contains(lower, "merge request !")) {
    return {"pull_request", 0.76f};
  }
  return {"tab", 0.4f};
}

bool is_tracker_or_browser(SurfaceKind surface) {
  return surface == SurfaceKind::kTracker || surface == SurfaceKind::kBrowser;
}

constexpr std::array<std::string_view, 3> kDebugTitleWords = {"debug", "test", "console"};
constexpr std::array<std::string_view, 3> kReviewTitleWords = {"review", "pull request", "diff"};
constexpr std::array<std::string_view, 4> kPresentTitleWords = {"meet", "zoom", "presentation",
                                                                "slides"};
constexpr std::array<std::string_view, 3> kPlanTitleWords = {"plan", "roadmap", "backlog"};

std::string_view classify_activity(const SnapshotView& view, SurfaceKind surface) {
  const std::string title = unicode_lower(view->window_title.value_or(""));
  const std::string& role = view.focused_role_lower();
  if (contains(role, "text")) return "editing";
  if (surface == SurfaceKind::kEditor || surface == SurfaceKind::kTerminal) return "editing";
  if (contains_any(title, kDebugTitleWords)) return "debugging";
  if (contains_any(title, kReviewTitleWords)) return "reviewing";
  if (contains_any(title, kPresentTitleWords)) return "presenting";
  if (contains_any(title, kPlanTitleWords)) return "planning";
  if (is_tracker_or_browser(surface)) return "browsing";
  return "viewing";
}

}  // namespace

CandidateFacts TitleParserExtractor::extract(const SnapshotView& view, SurfaceKind) const {
  const std::vector<std::string>& segments = view.title_segments();
  if (segments.empty()) return {};
  Facts facts(ResolutionStrategy::kTitleParser);
  const std::string& first = segments[0];
  facts.add(F::kArtifactName, first, 0.58f);
  if (segments.size() >= 2) facts.add(F::kContainerName, segments[1], 0.42f);
  auto [kind, confidence] = title_artifact_kind(first);
  facts.add(F::kArtifactKind, kind, confidence);
  return facts.take();
}

CandidateFacts BreadcrumbExtractor::extract(const SnapshotView& view, SurfaceKind) const {
  const RawAppSnapshot& s = view.raw();
  const auto& crumbs = s.accessibility.breadcrumbs;
  if (crumbs.empty()) return {};
  return Facts(ResolutionStrategy::kBreadcrumbParser)
      .add(F::kContainerName, crumbs.front(), 0.65f)
      .add(F::kArtifactName, crumbs.back(), 0.72f)
      .take();
}

CandidateFacts SidebarSelectionExtractor::extract(const SnapshotView& view, SurfaceKind) const {
  const RawAppSnapshot& s = view.raw();
  const auto& items = s.accessibility.selected_sidebar_items;
  if (items.empty()) return {};
  return Facts(ResolutionStrategy::kSidebarSelection)
      .add(F::kContainerName, items.front(), 0.68f)
      .take();
}

CandidateFacts TabStripExtractor::extract(const SnapshotView& view, SurfaceKind) const {
  const RawAppSnapshot& s = view.raw();
  const auto& tabs = s.accessibility.selected_tabs;
  if (tabs.empty()) return {};
  return Facts(ResolutionStrategy::kTabStrip)
      .add(F::kArtifactName, tabs.front(), 0.76f)
      .add(F::kArtifactKind, "tab", 0.55f)
      .take();
}

CandidateFacts FocusedElementExtractor::extract(const SnapshotView& view, SurfaceKind) const {
  const RawAppSnapshot& s = view.raw();
  if (!s.focused_element) return {};
  const FocusedElementSnapshot& focused = *s.focused_element;
  Facts facts(ResolutionStrategy::kFocusedElement);
  if (focused.role) facts.add(F::kFocusKind, unicode_lower(*focused.role), 0.82f);
  // The first present text names the focus, even when it is empty: an empty label hides the
  // value and the placeholder.
  const std::optional<std::string>& name = focused.label        ? focused.label
                                           : focused.value_hint ? focused.value_hint
                                                                : focused.placeholder;
  if (name && !name->empty()) facts.add(F::kFocusName, *name, 0.78f);
  return facts.take();
}

CandidateFacts DocumentPathExtractor::extract(const SnapshotView& view, SurfaceKind) const {
  const RawAppSnapshot& s = view.raw();
  Facts facts(ResolutionStrategy::kDocumentPath);
  if (s.document_path) {
    if (auto leaf = leaf_name(*s.document_path)) {
      facts.add(F::kArtifactName, *leaf, 0.85f)
          .add(F::kArtifactPath, *s.document_path, 0.95f)
          .add(F::kArtifactKind, "file", 0.84f);
    }
  }
  if (s.cwd) {
    if (const auto& project = view.project(*s.cwd)) {
      facts.add(F::kContainerName, project->name, 0.82f)
          .add(F::kContainerKind, project->kind, 0.7f)
          .add(F::kContainerPath, project->path, 0.78f);
    } else if (auto leaf = leaf_name(*s.cwd)) {
      facts.add(F::kContainerName, *leaf, 0.74f).add(F::kContainerKind, "workspace", 0.6f);
    }
  }
  return facts.take();
}

CandidateFacts UrlParserExtractor::extract(const SnapshotView& view, SurfaceKind surface) const {
  const RawAppSnapshot& s = view.raw();
  Facts facts(ResolutionStrategy::kUrlParser);
  if (s.domain && !s.domain->empty()) {
    facts.add(F::kContainerKind, "site", 0.72f).add(F::kContainerName, *s.domain, 0.85f);
  }
  if (s.url) {
    std::string_view address = *s.url;
    address = address.substr(0, address.find('?'));
    while (!address.empty() && address.back() == '/') address.remove_suffix(1);
    auto pieces = split_at_any(address, "/");
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
      std::string_view trimmed = trim_unicode_white_space(*it);
      if (!trimmed.empty()) {
        facts.add(F::kArtifactName, trimmed, 0.48f);
        break;
      }
    }
  }
  if (is_tracker_or_browser(surface)) facts.add(F::kActivityKind, "browsing", 0.52f);
  return facts.take();
}

CandidateFacts ActivityClassifierExtractor::extract(const SnapshotView& view,
                                                    SurfaceKind surface) const {
  return Facts(ResolutionStrategy::kActivityClassifier)
      .add(F::kActivityKind, classify_activity(view, surface), 0.58f)
      .take();
}

}  // namespace vesperly
