#include "capture/segment/device_gaps.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/json_text.h"
#include "base/local_id.h"
#include "capture/core/capture_revision.h"
#include "store/database.h"
#include "store/write_queue.h"

namespace vesperly {
namespace {

constexpr std::string_view kGapsSince =
    "SELECT gap_id, started_at_ms, ended_at_ms, gap_type, created_at_ms\n"
    "                 FROM device_gaps\n"
    "                 WHERE started_at_ms >= ?1\n"
    "                 ORDER BY started_at_ms DESC\n"
    "                 LIMIT 500";

// SQLite's storage classes, as column_type reports them.
constexpr int kIntegerColumn = 1;
constexpr int kTextColumn = 3;

// The stored type is shown as it stands, also one this build does not know.
// The stored type is shown as it stands, also one this build does not know.
std::optional<std::string> read_gap_row(const Statement& row) {
  if (row.column_type(0) != kTextColumn || row.column_type(3) != kTextColumn) return std::nullopt;
  for (int i : {1, 2, 4}) {
    if (row.column_type(i) != kIntegerColumn) return std::nullopt;
  }
  return JsonObjectWriter()
      .add("createdAtMs", row.column_int64(4))
      .add("endedAtMs", row.column_int64(2))
      .add("gapId", row.column_text(0))
      .add("gapType", row.column_text(3))
      .add("startedAtMs", row.column_int64(1))
      .text();
}

}  // namespace

void record_device_gap(const AppHandle& app, int64_t started_at_ms, int64_t ended_at_ms, GapType gap_type,
                       const Clock& clock) {
  const int64_t now = clock.now_ms();
  DeviceGap gap{generate_local_id_at("gap", now), started_at_ms, ended_at_ms, gap_type, now};
  (void)next_capture_revision(app);
  enqueue_write_op(app, InsertGap{std::move(gap)});
}

Result<std::vector<std::string>> get_device_gaps(const AppHandle& app, int64_t since_ms) {
  VSP_ASSIGN_OR_RETURN(auto db, db_read_lock(app));
  auto prepared = db->prepare_cached(kGapsSince);
  if (!prepared.ok()) return Error{fmt::format("get_device_gaps prepare: {}", prepared.error())};
  Statement& stmt = **prepared;
  if (auto bound = stmt.bind_int64(1, since_ms); !bound.ok()) {
    return Error{fmt::format("get_device_gaps query: {}", bound.error())};
  }
  std::vector<std::string> gaps;
  auto more = stmt.step();
  if (!more.ok()) {
    (void)stmt.reset();
    return Error{fmt::format("get_device_gaps query: {}", more.error())};
  }
  // A step that fails part way ends the list with what was read.
  while (more.ok() && *more) {
    if (auto gap = read_gap_row(stmt)) gaps.push_back(std::move(*gap));
    more = stmt.step();
  }
  (void)stmt.reset();
  return gaps;
}

}  // namespace vesperly
