// The resolver's records read straight from a member value of a stored-form metadata text (one
// that is_canonical_json accepted), without building a JSON value: the resolved context, its
// provenance and the visible-context summaries. Each answers exactly what the strict lookups of
// metadata_lookups.h answer for a record in the object form the program writes; for anything
// else (a record that fails, the array form, an enumeration written as an object) it answers
// nothing, and the caller reads the text the general way, which then decides.
// Thread-safety: pure functions over the caller's text.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "context/resolved_context.h"
#include "context/visible_context.h"

namespace vesperly {

std::optional<ResolvedContext> read_stored_resolved_context(std::string_view value);
std::optional<ResolutionMeta> read_stored_resolution_meta(std::string_view value);
std::optional<std::vector<VisibleContextSummary>> read_stored_visible_contexts(
    std::string_view value);

}  // namespace vesperly
