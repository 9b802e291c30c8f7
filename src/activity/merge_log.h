// The merge log: merges of one destination key into another as the interface reports them
// (table merge_log), listed while in force and reverted by taking the merged key out of every
// alias list of the destination registry. Recording changes nothing in the registry; a revert
// does not bring back an entry that the alias registration folded away.
// Thread-safety: safe from any thread; log and revert hold db_write_lock, the listing
// db_read_lock, each from start to end. `clock` gives "now".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "platform/app_handle.h"
#include "store/sqlite.h"

namespace vesperly {

struct MergeLogEntry {
  int64_t applied_at_ms = 0;
  double confidence = 0.0;
  int64_t id = 0;
  std::string reason;
  std::string source_key;
  std::string target_key;
  std::string target_label;
  std::string tier;
};

// The entry's reply object, members in ascending name order; a non-finite confidence as null.
std::string merge_log_entry_text(const MergeLogEntry& entry);

struct LogMergeInput {
  std::string source_key;
  std::string target_key;
  std::string target_label;
  double confidence = 0.0;
  std::string reason;
  std::string tier;
};

// Records one merge as given (no test that the keys exist or that it was logged before) and
// replies with the new entry's id.
Result<int64_t> log_merge_blocking(const AppHandle& app, const LogMergeInput& input,
                                   const Clock& clock = system_clock());

// The entries not reverted, newest first.
Result<std::vector<MergeLogEntry>> get_merge_log_blocking(const AppHandle& app);

// Removes the entry's source key from every registry alias list that holds it and marks the
// entry reverted, all in one transaction. An entry may be reverted again.
Status revert_merge_blocking(const AppHandle& app, int64_t merge_id,
                             const Clock& clock = system_clock());

// One row of the list query (id ... applied_at_ms, by position).
Result<MergeLogEntry> collect_merge_log(const Statement& row);
// One row of the holder query: (canonical_key, aliases).
Result<std::pair<std::string, std::string>> collect_alias_holders(const Statement& row);

}  // namespace vesperly
