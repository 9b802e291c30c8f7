// The local bookkeeping of uploads to the cloud service: stamping blocks as synced, the journal
// of sync attempts in sync_logs, and reading journal rows back as SyncLogEntry.
// Thread-safety: mark_synced_batch and record_sync_log_blocking take db_write_lock for their whole
// body and may run on any thread; collect_sync_log_rows works on a statement the caller's guard
// already serialises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "platform/app_handle.h"
#include "store/sqlite.h"

namespace vesperly {

struct MarkSyncedArgs {
  std::vector<std::string> local_block_ids;
  std::optional<int64_t> synced_at_ms;
};

struct SyncLogArgs {
  bool success = false;
  int64_t count = 0;
  std::string message;
};

struct SyncLogEntry {
  int64_t created_at_ms = 0;
  bool success = false;  // the stored value is exactly 1
  int64_t count = 0;
  std::string message;

  bool operator==(const SyncLogEntry&) const = default;
};

// Ids written per UPDATE. The engine refuses statements with more parameters than its limit, so a
// long upload is stamped in several statements inside one transaction: all or nothing.
inline constexpr size_t kMarkSyncedIdsPerStatement = 500;

// Stamps synced_at_ms (the given stamp, else now) on every block with one of the ids and marks
// the boot snapshot dirty. Unknown ids are passed over. Errors: the lock's text, or
// "mark_synced_batch: {}" with nothing stamped.
Result<bool> mark_synced_batch(const AppHandle& app, const MarkSyncedArgs& args,
                               const Clock& clock = system_clock());

// Appends one journal row stamped now and marks the boot snapshot dirty. Errors: the lock's
// text, "record_sync_log prepare: {}", "record_sync_log: {}".
Result<bool> record_sync_log_blocking(const AppHandle& app, const SyncLogArgs& args,
                                      const Clock& clock = system_clock());

// One row (created_at_ms, success, count, message); nothing when a column is not of its type.
std::optional<SyncLogEntry> map_sync_log_row(const Statement& row);

// The rows of a started query in order; unreadable rows are skipped and a failed step ends the
// list with the rows read before it. Never fails.
std::vector<SyncLogEntry> collect_sync_log_rows(Statement& query);

// {"createdAtMs","success","count","message"} in this order.
std::string serialize_sync_log_entry(const SyncLogEntry& entry);

}  // namespace vesperly
