#include "capture/sample_compression.h"

#include <fmt/format.h>

#include "store/database.h"

namespace vesperly {
namespace {

int64_t pending_count(Connection& db) {
  auto count = db.prepare("SELECT COUNT(*) FROM raw_samples WHERE compressed_at_ms IS NULL");
  if (!count.ok()) return 0;
  auto row = count->step();
  if (!row.ok() || !*row) return 0;
  return count->column_int64(0);
}

}  // namespace

Result<int64_t> compress_drain(const AppHandle& app, const Clock& clock) {
  VSP_ASSIGN_OR_RETURN(auto db, db_write_lock(app));
  if (pending_count(*db) == 0) return 0;
  auto update =
      db->prepare("UPDATE raw_samples SET compressed_at_ms = ?1 WHERE compressed_at_ms IS NULL");
  if (!update.ok()) return Error{fmt::format("compress_drain prepare: {}", update.error())};
  Status ran = update->bind_int64(1, clock.now_ms());
  if (ran.ok()) ran = update->run();
  if (!ran.ok()) return Error{fmt::format("compress_drain: {}", ran.error())};
  return 0;
}

Result<int64_t> compress_pending_samples(const AppHandle& app) { return compress_drain(app); }

}  // namespace vesperly
