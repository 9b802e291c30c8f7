#include "context/snapshot_view.h"

#include "base/unicode_lower.h"
#include "context/snapshot_signals.h"
#include "context/window_title.h"

namespace vesperly {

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
