// The boot snapshot's stored text: the compact reply text, and the one row that keeps it.
#include "views/boot_snapshot.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "base/json_text.h"
#include "store/database.h"

namespace vesperly {
namespace {

constexpr std::string_view kWriteSnapshotSql =
    "INSERT INTO desktop_boot_snapshot(id, payload_json, updated_at_ms)\n"
    "            VALUES(1, ?1, ?2)\n"
    "            ON CONFLICT(id) DO UPDATE SET\n"
    "              payload_json = excluded.payload_json,\n"
    "              updated_at_ms = excluded.updated_at_ms";

}  // namespace

Result<std::string> serialize_boot_snapshot(const DesktopBootSnapshot& snapshot) {
  std::string workstreams = "[";
  for (const BootWorkstreamEntry& entry : snapshot.local_workstreams) {
    if (workstreams.size() > 1) workstreams += ",";
    workstreams += JsonObjectWriter()
                       .add("key", entry.key)
                       .add("label", entry.label)
                       .add("kind", entry.kind)
                       .add("minutes", entry.minutes)
                       .text();
  }
  workstreams += "]";
  return JsonObjectWriter()
      .add_raw("shell", serialize_agent_status(snapshot.shell))
      .add_raw("home", serialize_home_summary(snapshot.home))
      .add_raw("recentActivity", serialize_activity_block(snapshot.recent_activity))
      .add_raw("localWorkstreams", workstreams)
      .add("updatedAtMs", snapshot.updated_at_ms)
      .text();
}

Status write_boot_snapshot(Connection& db, const DesktopBootSnapshot& snapshot) {
  auto json = serialize_boot_snapshot(snapshot);
  if (!json.ok()) return Error{fmt::format("serialize_boot_snapshot: {}", json.error())};
  auto stmt = db.prepare_cached(kWriteSnapshotSql);
  if (!stmt.ok()) return Error{fmt::format("write_boot_snapshot prepare: {}", stmt.error())};
  Statement& insert = **stmt;
  Status bound = insert.bind_text(1, *json);
  if (bound.ok()) bound = insert.bind_int64(2, snapshot.updated_at_ms);
  if (bound.ok()) bound = insert.run();
  if (!bound.ok()) return Error{fmt::format("write_boot_snapshot: {}", bound.error())};
  return Ok();
}

}  // namespace vesperly
