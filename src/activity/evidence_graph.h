// The evidence graph: how often, on how many UTC days and for how many minutes activity in one
// context went to one destination, one row of evidence_graph per pair. The write queue counts
// flushed blocks into the same rows; this unit records an observation handed in by the
// interface, lists the edges of one context and prunes the graph.
// Thread-safety: safe from any thread; record and prune hold db_write_lock, the query
// db_read_lock, each from start to end. `clock` gives "now".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "platform/app_handle.h"
#include "store/sqlite.h"

namespace vesperly {

inline constexpr int64_t kDefaultEvidenceStaleDays = 90;
inline constexpr int64_t kDefaultEvidenceMaxContexts = 500;

struct EvidenceEdge {
  std::string context_key;
  std::vector<std::string> days_seen;
  std::string destination_key;
  int64_t first_seen_ms = 0;
  int64_t last_seen_ms = 0;
  int64_t occurrences = 0;
  std::vector<std::string> sources;
  double total_minutes = 0.0;
};

// The edge's reply object (members in ascending name order; a non-finite total as null).
std::string evidence_edge_text(const EvidenceEdge& edge);

// Creates the pair's edge or counts one more observation into it: `minutes` added as given,
// today's UTC date and `source` appended to their lists unless already there.
Status record_evidence_blocking(const AppHandle& app, std::string_view context_key,
                                std::string_view destination_key, double minutes,
                                std::string_view source, const Clock& clock = system_clock());

// The edges of one context, most frequent first; unreadable rows are left out.
Result<std::vector<EvidenceEdge>> query_evidence_blocking(const AppHandle& app,
                                                          std::string_view context_key);

// Deletes the edges last seen more than `stale_days` days ago (default 90), then whole contexts,
// those whose newest edge is oldest first, until at most `max_contexts` (default 500) remain; all
// in one transaction. Replies with the number of rows deleted.
Result<int64_t> prune_evidence(const AppHandle& app, std::optional<int64_t> stale_days,
                               std::optional<int64_t> max_contexts,
                               const Clock& clock = system_clock());

// One row of the query (context_key ... sources, by position).
Result<EvidenceEdge> collect_evidence_edges(const Statement& row);
// One row of the prune's overflow select: the context key.
Result<std::string> collect_context_keys(const Statement& row);

// The UTC calendar date of an instant as "YYYY-MM-DD"; an instant before the epoch gives the
// epoch's date.
std::string utc_date_text(int64_t ms);

}  // namespace vesperly
