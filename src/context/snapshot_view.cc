#include "context/snapshot_view.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <vector>

#include "base/unicode_lower.h"
#include "context/text_fold.h"
#include "context/window_title.h"

namespace vesperly {
namespace {

constexpr std::array<std::string_view, 9> kDesignWords = {"layers",  "frame",     "artboard",
                                                          "design",  "prototype", "component",
                                                          "library", "assets",    "board"};
constexpr std::array<std::string_view, 2> kDesignRoles = {"canvas", "svg"};
constexpr std::array<std::string_view, 5> kDesignPaths = {"/file/", "/design/", "/board/", "/view/",
                                                          "/proto/"};

bool some_role_contains_any(const SnapshotView& snapshot,
                            const std::array<std::string_view, 2>& words) {
  for (const std::string& lower : snapshot.roles_lower()) {
    for (std::string_view word : words) {
      if (contains(lower, word)) return true;
    }
  }
  return false;
}

}  // namespace

std::string snapshot_search_text(const RawAppSnapshot& s) {
  const AccessibilitySnapshot& a = s.accessibility;
  return lower_space_joined({&s.window_title, &s.domain},
                      {&a.visible_labels, &a.headings, &a.breadcrumbs, &a.selected_sidebar_items,
                       &a.selected_tabs});
}

bool has_role(const SnapshotView& snapshot, std::string_view role) {
  const std::string wanted = unicode_lower(role);
  for (const std::string& present : snapshot.roles_lower()) {
    if (contains(present, wanted)) return true;
  }
  return contains(snapshot.focused_role_lower(), wanted);
}

int design_signal_score(const SnapshotView& view) {
  const RawAppSnapshot& s = view.raw();
  int score = 0;
  if (some_role_contains_any(view, kDesignRoles)) ++score;

  const std::string& vocabulary = view.design_text();
  int words = 0;
  for (std::string_view word : kDesignWords) {
    if (contains(vocabulary, word)) ++words;
  }
  if (words >= 2) ++score;

  const std::string_view url = s.url ? std::string_view(*s.url) : std::string_view();
  for (std::string_view path : kDesignPaths) {
    if (contains(url, path)) {
      ++score;
      break;
    }
  }

  const std::vector<std::string>& segments = view.title_segments();
  if (segments.size() >= 2 && !equals_ignore_ascii_case(segments[0], segments[1])) ++score;
  return score;
}



const std::optional<ProjectContext>& ProjectLookups::detect(std::string_view path) {
  auto it = found_.find(path);
  if (it == found_.end()) it = found_.emplace(std::string(path), detect_project_context(path)).first;
  return it->second;
}

SnapshotView::SnapshotView(const RawAppSnapshot& snapshot) : snapshot_(snapshot) {}

SnapshotView::SnapshotView(const RawAppSnapshot& snapshot, ProjectLookups& lookups)
    : snapshot_(snapshot), lookups_(&lookups) {}

const std::vector<std::string>& SnapshotView::title_segments() const {
  if (!title_segments_) title_segments_ = title_segments_without_app(snapshot_);
  return *title_segments_;
}

const std::string& SnapshotView::app_name_lower() const {
  if (!app_name_lower_) app_name_lower_ = unicode_lower(snapshot_.app_name);
  return *app_name_lower_;
}

const std::string& SnapshotView::focused_role_lower() const {
  if (!focused_role_lower_) {
    const auto& focused = snapshot_.focused_element;
    focused_role_lower_ = focused && focused->role ? unicode_lower(*focused->role) : std::string();
  }
  return *focused_role_lower_;
}

const std::vector<std::string>& SnapshotView::roles_lower() const {
  if (!roles_lower_) {
    std::vector<std::string> roles;
    roles.reserve(snapshot_.accessibility.roles_present.size());
    for (const std::string& role : snapshot_.accessibility.roles_present) {
      roles.push_back(unicode_lower(role));
    }
    roles_lower_ = std::move(roles);
  }
  return *roles_lower_;
}

const std::string& SnapshotView::search_text() const {
  if (!search_text_) search_text_ = snapshot_search_text(snapshot_);
  return *search_text_;
}

const std::string& SnapshotView::design_text() const {
  if (!design_text_) {
    const AccessibilitySnapshot& a = snapshot_.accessibility;
    design_text_ = lower_space_joined({&snapshot_.window_title, &snapshot_.url},
                                {&a.visible_labels, &a.headings, &a.roles_present});
  }
  return *design_text_;
}

int SnapshotView::design_score() const {
  if (!design_score_) design_score_ = design_signal_score(*this);
  return *design_score_;
}

const std::optional<ProjectContext>& SnapshotView::project(std::string_view path) const {
  if (lookups_ != nullptr) return lookups_->detect(path);
  if (!own_lookups_) own_lookups_.emplace();
  return own_lookups_->detect(path);
}

}  // namespace vesperly
