// Tests over a whole raw snapshot: the lower-cased search text the enrichers look for words in,
// whether an accessibility role is on screen, and how strongly the window looks like a design
// canvas.
// Thread-safety: pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "context/raw_app_snapshot.h"
#include "context/snapshot_view.h"

namespace vesperly {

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
