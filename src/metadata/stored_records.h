// The resolver's records (resolved context, provenance, visible-context summaries) read straight
// from a member value of a stored-form metadata text, without building a JSON value. Each answers
// what the lookups of metadata_lookups.h answer for a record in the object form the program
// writes, and nothing for anything else, which the caller then reads the general way.
// Thread-safety: pure functions over the caller's text.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "metadata/resolved_context.h"
#include "metadata/visible_context.h"

namespace vesperly {

std::optional<ResolvedContext> read_stored_resolved_context(std::string_view value);
std::optional<ResolutionMeta> read_stored_resolution_meta(std::string_view value);
std::optional<std::vector<VisibleContextSummary>> read_stored_visible_contexts(
    std::string_view value);

}  // namespace vesperly
