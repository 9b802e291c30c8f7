// The one way stored sample, segment and block metadata is read back into the resolver's typed
// values: the surface kind, the resolved context, its provenance and the visible-context
// summaries of a tick. Every lookup is strict and all-or-nothing (a list with one unreadable
// element gives nothing) and never changes the metadata; a failure is simply nothing.
// Thread-safety: pure; a caller passing shared metadata holds the lock that guards it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "metadata/resolved_context.h"
#include "metadata/visible_context.h"

namespace vesperly {

std::optional<std::string> lookup_surface_kind(const nlohmann::json* metadata);
std::optional<ResolutionMeta> lookup_resolution_meta(const nlohmann::json* metadata);
std::optional<ResolvedContext> lookup_resolved_context(const nlohmann::json* metadata);
std::optional<std::vector<VisibleContextSummary>> lookup_visible_contexts(
    const nlohmann::json* metadata);

// One summary of the value form, read strictly.
Result<VisibleContextSummary> read_visible_context_summary(const nlohmann::json& value);

}  // namespace vesperly
