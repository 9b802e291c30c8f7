// A raw snapshot as the resolver's steps read it: the snapshot itself beside the values that
// several steps derive from it (the title's segments without the app name, the lower-cased
// name, roles and search text, the project above a path), each computed on first ask and kept
// for the rest of the resolution. Project lookups go to a ProjectLookups that a sampling pass
// may share across its windows, so a folder is probed once per pass. Beside it, the tests over a
// whole snapshot whose answers the view keeps: the lower-cased search text the enrichers look
// for words in, whether an accessibility role is on screen, and how strongly the window looks
// like a design canvas (pure functions, safe from any thread).
// Thread-safety: one view per resolution, used by one thread; it refers to the snapshot and
// lookups, which must outlive it and not change meanwhile.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/project_paths.h"
#include "context/raw_app_snapshot.h"

namespace vesperly {

// detect_project_context with each path's answer kept: the markers are looked for once per path.
class ProjectLookups {
 public:
  const std::optional<ProjectContext>& detect(std::string_view path);

 private:
  std::map<std::string, std::optional<ProjectContext>, std::less<>> found_;
};

class SnapshotView {
 public:
  // Implicit: every step that takes a view may be handed a snapshot, which then gets its own
  // view (and lookups) for that one call.
  SnapshotView(const RawAppSnapshot& snapshot);  // NOLINT(google-explicit-constructor)
  SnapshotView(const RawAppSnapshot& snapshot, ProjectLookups& lookups);
  SnapshotView(const SnapshotView&) = delete;
  SnapshotView& operator=(const SnapshotView&) = delete;

  const RawAppSnapshot& raw() const { return snapshot_; }
  const RawAppSnapshot* operator->() const { return &snapshot_; }

  // title_segments_without_app.
  const std::vector<std::string>& title_segments() const;
  const std::string& app_name_lower() const;
  // The focused element's role lower-cased; empty without one.
  const std::string& focused_role_lower() const;
  // The present roles, each lower-cased, in order.
  const std::vector<std::string>& roles_lower() const;
  // snapshot_search_text.
  const std::string& search_text() const;
  // The lower-cased title, address, visible labels, headings and roles, space-joined (each list
  // space-joined, an absent or empty piece keeping its separating space): the words of a design
  // canvas are looked for in it.
  const std::string& design_text() const;
  // design_signal_score.
  int design_score() const;
  // detect_project_context of `path`.
  const std::optional<ProjectContext>& project(std::string_view path) const;

 private:
  const RawAppSnapshot& snapshot_;
  mutable std::optional<ProjectLookups> own_lookups_;
  ProjectLookups* lookups_ = nullptr;
  mutable std::optional<std::vector<std::string>> title_segments_;
  mutable std::optional<std::string> app_name_lower_;
  mutable std::optional<std::string> focused_role_lower_;
  mutable std::optional<std::vector<std::string>> roles_lower_;
  mutable std::optional<std::string> search_text_;
  mutable std::optional<std::string> design_text_;
  mutable std::optional<int> design_score_;
};

// Lower-cased, space-joined: title, domain, then the visible labels, headings, breadcrumbs,
// selected sidebar items and selected tabs (each list space-joined). Empty pieces keep their
// separating space; the address, menus and roles are not part of it.
std::string snapshot_search_text(const RawAppSnapshot& snapshot);

// Some lower-cased present role contains the lower-cased `role`; failing that, the focused
// element's lower-cased role does.
bool has_role(const SnapshotView& snapshot, std::string_view role);

// 0..4, one point each: a canvas or svg role; two distinct design words in the title, address,
// labels, headings and roles; a design path in the address; two distinct title segments besides
// the app name.
int design_signal_score(const SnapshotView& snapshot);

}  // namespace vesperly
