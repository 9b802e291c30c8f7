#include "context/app_enrichers.h"

#include <algorithm>
#include <array>
#include <functional>

#include "base/strings.h"
#include "context/label_tests.h"
#include "context/project_paths.h"
#include "context/snapshot_view.h"
#include "context/text_fold.h"
#include "context/window_title.h"
#include "base/unicode_lower.h"
#include "base/utf8.h"

namespace vesperly {
namespace {

using F = CandidateField;
using Segments = std::vector<std::string>;

class Facts {
 public:
  Facts& add(CandidateField field, std::string_view value, float confidence) {
    // An enricher makes a handful of facts: one allocation, not one per doubling.
    if (facts_.empty()) facts_.reserve(8);
    facts_.push_back(
        CandidateFact{std::string(value), confidence, ResolutionStrategy::kAppEnricher, field});
    return *this;
  }
  CandidateFacts take() { return std::move(facts_); }

 private:
  CandidateFacts facts_;
};

template <size_t N>
int count_present(std::string_view text, const std::array<std::string_view, N>& words) {
  return static_cast<int>(std::count_if(
      words.begin(), words.end(), [&](std::string_view word) { return contains(text, word); }));
}

// The first white-space-separated word begins with "#" (a channel name).
bool first_word_is_channel(std::string_view segment) {
  size_t at = 0;
  return next_word(segment, at).starts_with('#');
}

const std::string* first_where(const Segments& segments,
                               const std::function<bool(const std::string&)>& test) {
  for (const std::string& segment : segments) {
    if (test(segment)) return &segment;
  }
  return nullptr;
}

// --- editor -------------------------------------------------------------------------------------

bool is_repo_part(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// "owner/repo" once outer blanks and slashes are cut: exactly two slash-separated parts.
std::string_view repo_slug_text(std::string_view segment) {
  std::string_view text = trim_unicode_white_space(segment);
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

bool looks_like_repo_slug(std::string_view segment) {
  auto parts = split_at_any(repo_slug_text(segment), "/");
  return parts.size() == 2 && is_repo_part(parts[0]) && is_repo_part(parts[1]);
}

struct Container {
  std::string kind;
  std::string name;
  std::optional<std::string> path;
};

std::optional<Container> editor_container(const SnapshotView& view, const Segments& segments) {
  if (view->cwd) {
    if (const auto& project = view.project(*view->cwd)) {
      return Container{project->kind, project->name, project->path};
    }
  }
  if (const std::string* slug =
          first_where(segments, [](const std::string& seg) { return looks_like_repo_slug(seg); })) {
    // The name comes from the cut text, so "owner/repo/" is still named "repo".
    std::string_view text = repo_slug_text(*slug);
    return Container{"repo", std::string(text.substr(text.rfind('/') + 1)), *slug};
  }
  if (const std::string* workspace = first_where(segments, [](const std::string& seg) {
        std::string_view trimmed = trim_unicode_white_space(seg);
        return !trimmed.empty() && !looks_like_file_name(trimmed) &&
               !looks_like_issue_key(trimmed) && has_two_words(trimmed);
      })) {
    return Container{"workspace", *workspace, std::nullopt};
  }
  return std::nullopt;
}

// --- meeting ------------------------------------------------------------------------------------

constexpr std::array<std::string_view, 6> kMeetingControls = {"mute",  "video",   "participants",
                                                              "leave", "present", "huddle"};
// Web hosts of outside video-meeting services, matched inside the domain.
constexpr std::array<std::string_view, 5> kMeetingHosts = {
    "zoom.us", "meet.google.com", "teams.microsoft.com", "webex.com", "whereby.com"};

std::optional<std::string> first_segment_or_title(const RawAppSnapshot& s,
                                                  const Segments& segments) {
  if (!segments.empty()) return segments.front();
  return s.window_title;
}

// --- tracker ------------------------------------------------------------------------------------

constexpr std::array<std::string_view, 8> kTrackerPaths = {
    "/issue/", "/issues/", "/ticket/", "/tickets/", "/task/", "/tasks/", "/card/", "/cards/"};
constexpr std::array<std::string_view, 5> kBoardWords = {"backlog", "sprint", "triage", "board",
                                                         "in progress"};

}  // namespace

std::string meeting_series_key(std::string_view name) {
  const std::string lower = unicode_lower(name);
  std::string slug;
  for (size_t at = 0; at < lower.size();) {
    Utf8Step step = decode_utf8_at(lower, at);
    const char32_t c = step.code_point;
    const bool keep = step.valid && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    slug += keep ? static_cast<char>(c) : '-';
    at += step.length;
  }
  slug = replace_all(slug, "--", "-");
  const size_t first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "series::";
  return "series::" + slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

// --- EditorEnricher -----------------------------------------------------------------------------

bool EditorEnricher::applies(const SnapshotView& view) const {
  const RawAppSnapshot& s = view.raw();
  if (s.document_path) {
    auto leaf = last_path_component(*s.document_path);
    if (leaf && looks_like_file_name(*leaf)) return true;
  }
  const Segments& segments = view.title_segments();
  for (const std::string& segment : segments) {
    if (looks_like_file_name(segment)) return true;
  }
  if (!s.cwd || !view.project(*s.cwd)) return false;
  const std::string& focused_role = view.focused_role_lower();
  return contains(focused_role, "text") || contains(focused_role, "editor") ||
         has_role(view, "text") || has_role(view, "editor") || mentions_debug_work(segments);
}

CandidateFacts EditorEnricher::enrich(const SnapshotView& view) const {
  const RawAppSnapshot& s = view.raw();
  const Segments& segments = view.title_segments();
  std::optional<std::string> artifact;
  if (s.document_path) artifact = last_path_component(*s.document_path);
  if (!artifact) {
    if (const std::string* file = first_where(
            segments, [](const std::string& seg) { return looks_like_file_name(seg); })) {
      artifact = *file;
    }
  }
  Facts facts;
  if (artifact) {
    facts.add(F::kArtifactKind, "file", 0.92f).add(F::kArtifactName, *artifact, 0.95f);
  }
  if (auto container = editor_container(view, segments)) {
    facts.add(F::kContainerKind, container->kind, 0.82f)
        .add(F::kContainerName, container->name, 0.88f);
    if (container->path && !container->path->empty()) {
      facts.add(F::kContainerPath, *container->path, 0.84f);
    }
  }
  facts.add(F::kActivityKind, "editing", 0.82f);
  return facts.take();
}

// --- ChatEnricher -------------------------------------------------------------------------------

bool ChatEnricher::applies(const SnapshotView& view) const {
  const RawAppSnapshot& s = view.raw();
  static constexpr std::array<std::string_view, 5> kChatWords = {
      "channel", "thread", "conversation", "message", "direct message"};
  for (const std::string& segment : view.title_segments()) {
    if (first_word_is_channel(segment)) return true;
  }
  if (contains_any(view.search_text(), kChatWords)) return true;
  return s.domain && mentions_chat_service(*s.domain);
}

CandidateFacts ChatEnricher::enrich(const SnapshotView& view) const {
  const RawAppSnapshot& s = view.raw();
  const Segments& segments = view.title_segments();
  const std::string* thread = first_where(segments, [](const std::string& seg) {
    const std::string lower = unicode_lower(seg);
    return lower.starts_with("thread") || contains(lower, "reply");
  });
  const std::string* conversation = first_where(segments, &first_word_is_channel);
  if (!conversation) {
    conversation = first_where(segments, [](const std::string& seg) {
      const std::string lower = unicode_lower(seg);
      return contains(lower, "conversation") || contains(lower, "message");
    });
  }
  if (!conversation && !segments.empty()) conversation = &segments.front();
  std::optional<std::string> workspace = s.domain;
  if (!workspace && segments.size() >= 2) workspace = segments[1];

  Facts facts;
  if (conversation) {
    facts
        .add(F::kArtifactKind, first_word_is_channel(*conversation) ? "channel" : "conversation",
             0.90f)
        .add(F::kArtifactName, *conversation, 0.93f);
  }
  if (workspace) {
    facts.add(F::kContainerKind, "workspace", 0.70f).add(F::kContainerName, *workspace, 0.82f);
  }
  if (thread) {
    facts.add(F::kThreadName, *thread, 0.82f)
        .add(F::kFocusKind, "thread", 0.74f)
        .add(F::kFocusName, *thread, 0.76f);
  }
  return facts.take();
}

// --- MeetingEnricher ----------------------------------------------------------------------------

bool MeetingEnricher::applies(const SnapshotView& view) const {
  const RawAppSnapshot& s = view.raw();
  if (count_present(view.search_text(), kMeetingControls) >= 2) return true;
  return s.domain && contains_any(*s.domain, kMeetingHosts);
}

CandidateFacts MeetingEnricher::enrich(const SnapshotView& view) const {
  const RawAppSnapshot& s = view.raw();
  Facts facts;
  if (auto name = first_segment_or_title(s, view.title_segments())) {
    facts.add(F::kArtifactKind, "meeting", 0.90f)
        .add(F::kArtifactName, *name, 0.92f)
        .add(F::kMeetingSeriesName, *name, 0.84f)
        .add(F::kMeetingSeriesKey, meeting_series_key(*name), 0.78f);
  }
  facts.add(F::kActivityKind, "presenting", 0.70f);
  return facts.take();
}

// --- TerminalEnricher ---------------------------------------------------------------------------

bool TerminalEnricher::applies(const SnapshotView& view) const {
  if (has_role(view, "terminal")) return true;
  const std::string& search = view.search_text();
  if (contains(search, "shell") || contains(search, "prompt")) return true;
  return contains(view.app_name_lower(), "terminal");
}

CandidateFacts TerminalEnricher::enrich(const SnapshotView& view) const {
  const RawAppSnapshot& s = view.raw();
  Facts facts;
  if (s.cwd) {
    if (const auto& project = view.project(*s.cwd)) {
      facts.add(F::kContainerKind, project->kind, 0.72f)
          .add(F::kContainerName, project->name, 0.85f)
          .add(F::kContainerPath, project->path, 0.80f);
    }
    facts.add(F::kArtifactPath, *s.cwd, 0.75f);
  }
  facts.add(F::kActivityKind, "debugging", 0.62f);
  return facts.take();
}

// --- TrackerEnricher ----------------------------------------------------------------------------

bool TrackerEnricher::applies(const SnapshotView& view) const {
  const RawAppSnapshot& s = view.raw();
  if (contains_any(s.url.value_or(""), kTrackerPaths)) return true;
  for (const std::string& segment : view.title_segments()) {
    if (looks_like_issue_key(segment)) return true;
  }
  return count_present(view.search_text(), kBoardWords) >= 2;
}

CandidateFacts TrackerEnricher::enrich(const SnapshotView& view) const {
  const RawAppSnapshot& s = view.raw();
  const Segments& segments = view.title_segments();
  const std::string* issue =
      first_where(segments, [](const std::string& seg) { return looks_like_issue_key(seg); });
  if (!issue && !segments.empty()) issue = &segments.front();
  const std::string* board = first_where(s.accessibility.breadcrumbs, [](const std::string& crumb) {
    return contains_any(unicode_lower(crumb), kBoardWords);
  });
  Facts facts;
  if (issue) facts.add(F::kArtifactKind, "issue", 0.94f).add(F::kArtifactName, *issue, 0.96f);
  if (board) {
    facts.add(F::kContainerKind, "tracker_board", 0.72f).add(F::kContainerName, *board, 0.80f);
  }
  facts.add(F::kActivityKind, "planning", 0.68f);
  return facts.take();
}

// --- DesignEnricher -----------------------------------------------------------------------------

bool DesignEnricher::applies(const SnapshotView& view) const { return view.design_score() >= 2; }

CandidateFacts DesignEnricher::enrich(const SnapshotView& view) const {
  const RawAppSnapshot& s = view.raw();
  const Segments& segments = view.title_segments();
  const auto label_contains = [&](std::string_view word) {
    for (const std::string& label : s.accessibility.visible_labels) {
      if (contains(unicode_lower(label), word)) return true;
    }
    return false;
  };
  std::string_view kind = "frame";
  if (s.url && (contains(*s.url, "/proto/") || contains(*s.url, "/view/"))) {
    kind = "prototype";
  } else if (label_contains("component")) {
    kind = "component";
  } else if (label_contains("board")) {
    kind = "board";
  }
  // 32-bit arithmetic, as the stored confidences have always been computed: 0.85 + 0.05 is
  // 0.90000004, not 0.9.
  const float kind_confidence = view.design_score() >= 3 ? 0.85f : 0.68f;
  const float name_confidence = std::min(kind_confidence + 0.05f, 1.0f);

  Facts facts;
  if (auto name = first_segment_or_title(s, segments)) {
    facts.add(F::kArtifactKind, kind, kind_confidence)
        .add(F::kArtifactName, *name, name_confidence);
  }
  if (segments.size() >= 2) {
    facts.add(F::kContainerKind, "workspace", 0.70f).add(F::kContainerName, segments[1], 0.76f);
  }
  facts.add(F::kActivityKind, "designing", 0.80f);
  return facts.take();
}

}  // namespace vesperly
