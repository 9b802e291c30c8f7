#include "store/sync_log.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "base/json_text.h"
#include "store/boot_snapshot_cache.h"
#include "store/database.h"

namespace vesperly {
namespace {

constexpr std::string_view kInsertSyncLog =
    "INSERT INTO sync_logs(created_at_ms, success, count, message) VALUES(?1, ?2, ?3, ?4)";

Error mark_error(std::string_view cause) {
  return Error{fmt::format("mark_synced_batch: {}", cause)};
}

std::string mark_synced_sql(size_t ids) {
  std::string placeholders;
  for (size_t i = 0; i < ids; ++i) {
    if (i > 0) placeholders += ", ";
    placeholders += fmt::format("?{}", i + 2);
  }
  return fmt::format(
      "UPDATE activity_blocks_local SET synced_at_ms = ?1 WHERE local_block_id IN ({})",
      placeholders);
}

// How many ids one statement may carry on this connection: the stamp takes one parameter.
size_t ids_per_statement(Connection& db) {
  const int limit = sqlite3_limit(db.raw(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  const size_t room = limit > 1 ? static_cast<size_t>(limit - 1) : 1;
  return std::min(kMarkSyncedIdsPerStatement, room);
}

Status stamp_chunk(Connection& db, int64_t stamp, const std::string* ids, size_t count) {
  auto stmt = db.prepare(mark_synced_sql(count));
  if (!stmt.ok()) return mark_error(stmt.error());
  if (auto s = stmt->bind_int64(1, stamp); !s.ok()) return mark_error(s.error());
  for (size_t i = 0; i < count; ++i) {
    if (auto s = stmt->bind_text(static_cast<int>(i + 2), ids[i]); !s.ok()) {
      return mark_error(s.error());
    }
  }
  if (auto s = stmt->run(); !s.ok()) return mark_error(s.error());
  return Ok();
}

Status stamp_all(Connection& db, int64_t stamp, const std::vector<std::string>& ids) {
  if (auto s = db.exec("BEGIN IMMEDIATE"); !s.ok()) return mark_error(s.error());
  const size_t chunk = ids_per_statement(db);
  Status status = Ok();
  for (size_t start = 0; start < ids.size() && status.ok(); start += chunk) {
    status = stamp_chunk(db, stamp, ids.data() + start, std::min(chunk, ids.size() - start));
  }
  if (status.ok()) {
    if (auto s = db.exec("COMMIT"); !s.ok()) status = mark_error(s.error());
  }
  // A failed statement may already have ended the transaction; only a live one is rolled back.
  if (!status.ok() && sqlite3_get_autocommit(db.raw()) == 0) (void)db.exec("ROLLBACK");
  return status;
}

}  // namespace

Result<bool> mark_synced_batch(const AppHandle& app, const MarkSyncedArgs& args,
                               const Clock& clock) {
  VSP_ASSIGN_OR_RETURN(auto db, db_write_lock(app));
  const int64_t stamp = args.synced_at_ms.value_or(clock.now_ms());
  if (!args.local_block_ids.empty()) {
    VSP_RETURN_IF_ERROR(stamp_all(*db, stamp, args.local_block_ids));
  }
  mark_boot_snapshot_dirty(app);
  return true;
}

Result<bool> record_sync_log_blocking(const AppHandle& app, const SyncLogArgs& args,
                                      const Clock& clock) {
  VSP_ASSIGN_OR_RETURN(auto db, db_write_lock(app));
  auto stmt = db->prepare_cached(kInsertSyncLog);
  if (!stmt.ok()) return Error{fmt::format("record_sync_log prepare: {}", stmt.error())};
  Statement& insert = **stmt;
  Status status = insert.bind_int64(1, clock.now_ms());
  if (status.ok()) status = insert.bind_int64(2, args.success ? 1 : 0);
  if (status.ok()) status = insert.bind_int64(3, args.count);
  if (status.ok()) status = insert.bind_text(4, args.message);
  if (status.ok()) status = insert.run();
  if (!status.ok()) return Error{fmt::format("record_sync_log: {}", status.error())};
  mark_boot_snapshot_dirty(app);
  return true;
}

std::optional<SyncLogEntry> map_sync_log_row(const Statement& row) {
  for (int column = 0; column < 3; ++column) {
    if (row.column_type(column) != SQLITE_INTEGER) return std::nullopt;
  }
  if (row.column_type(3) != SQLITE_TEXT) return std::nullopt;
  return SyncLogEntry{row.column_int64(0), row.column_int64(1) == 1, row.column_int64(2),
                      row.column_text(3)};
}

std::vector<SyncLogEntry> collect_sync_log_rows(Statement& query) {
  std::vector<SyncLogEntry> entries;
  while (true) {
    auto stepped = query.step();
    if (!stepped.ok() || !*stepped) break;
    if (auto entry = map_sync_log_row(query)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::string serialize_sync_log_entry(const SyncLogEntry& entry) {
  JsonObjectWriter writer;
  writer.add("createdAtMs", entry.created_at_ms)
      .add("success", entry.success)
      .add("count", entry.count)
      .add("message", entry.message);
  return writer.text();
}

}  // namespace vesperly
