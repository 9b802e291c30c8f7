#include "capture/core/sample_compression.h"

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
  return with_db_writer(app, [&](Connection& db) -> Result<int64_t> {
    if (pending_count(db) == 0) return 0;
    auto update =
        db.prepare("UPDATE raw_samples SET compressed_at_ms = ?1 WHERE compressed_at_ms IS NULL");
    if (!update.ok()) return Error{fmt::format("compress_drain prepare: {}", update.error())};
    VSP_RETURN_IF_ERROR_AT("compress_drain", update->bind_all(clock.now_ms()));
    VSP_RETURN_IF_ERROR_AT("compress_drain", update->run());
    return 0;
  });
}

Result<int64_t> compress_pending_samples(const AppHandle& app) { return compress_drain(app); }

}  // namespace vesperly
