// The listing of the local workstreams from the store, its reply text, and the link rows the
// user edits. Which workstream a block belongs to, and the grouping, are workstream_grouping.cc.
#include "activity/local_workstreams.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "activity/column_values.h"
#include "base/json_text.h"
#include "bridge/extension_drain.h"
#include "capture/core/exclusions.h"
#include "store/database.h"

namespace vesperly {
namespace {

constexpr std::string_view kRangeSql =
    "SELECT * FROM activity_blocks_local WHERE started_at_ms >= ?1 AND started_at_ms <= ?2 ORDER "
    "BY started_at_ms ASC";
constexpr std::string_view kLinksSql =
    "SELECT key, custom_name, linked_project_id, linked_project_name FROM local_workstream_links";
constexpr std::string_view kUpsertLinkSql =
    "INSERT OR REPLACE INTO local_workstream_links(key, custom_name, linked_project_id, "
    "linked_project_name, updated_at_ms) VALUES(?1, ?2, ?3, ?4, ?5)";

// Problems with the link table never fail the listing: the groups then carry no user names.
std::map<std::string, WorkstreamLink> read_links(Connection& db) {
  std::map<std::string, WorkstreamLink> links;
  auto stmt = db.prepare_cached(kLinksSql);
  if (!stmt.ok()) return links;
  ResetOnExit reset(*stmt);
  for (;;) {
    auto row = (*stmt)->step();
    if (!row.ok() || !*row) break;
    auto key = text_column(**stmt, 0);
    auto custom_name = optional_text_column(**stmt, 1);
    auto project_id = optional_text_column(**stmt, 2);
    auto project_name = optional_text_column(**stmt, 3);
    if (!key.ok() || !custom_name.ok() || !project_id.ok() || !project_name.ok()) continue;
    links[std::move(key).value()] = {std::move(custom_name).value(), std::move(project_id).value(),
                                     std::move(project_name).value()};
  }
  return links;
}

Result<std::vector<ActivityBlock>> range_blocks(Connection& db, const RangeArgs& range,
                                                const ExclusionLists& lists) {
  auto stmt = db.prepare_cached(kRangeSql);
  if (!stmt.ok()) return Error{"ws_prepare: " + stmt.error()};
  ResetOnExit reset(*stmt);
  Status bound = (*stmt)->bind_int64(1, range.start_ms);
  if (bound.ok()) bound = (*stmt)->bind_int64(2, range.end_ms);
  if (!bound.ok()) return Error{"ws_query: " + bound.error()};
  std::vector<ActivityBlock> blocks = collect_activity_blocks(**stmt, "ws_query");
  std::erase_if(blocks, [&](const ActivityBlock& b) { return is_block_excluded(b, lists); });
  return blocks;
}

}  // namespace

std::string serialize_local_workstreams(const std::vector<LocalWorkstream>& workstreams) {
  std::string out = "[";
  for (const LocalWorkstream& ws : workstreams) {
    if (out.size() > 1) out.push_back(',');
    JsonObjectWriter writer;
    writer.add("id", ws.id)
        .add("key", ws.key)
        .add("name", ws.name)
        .add("nameSource", ws.name_source)
        .add("kind", ws.kind)
        .add("sourceType", ws.source_type)
        .add("appName", ws.app_name)
        .add("domain", ws.domain)
        .add("lastTitle", ws.last_title)
        .add("contextTitle", ws.context_title)
        .add("activeDetail", ws.active_detail)
        .add("detailType", ws.detail_type)
        .add("workspaceHint", ws.workspace_hint)
        .add("firstSeenAt", ws.first_seen_at)
        .add("lastSeenAt", ws.last_seen_at)
        .add("blockCount", ws.block_count)
        .add("totalMinutes", ws.total_minutes)
        .add("linkedProjectId", ws.linked_project_id)
        .add("linkedProject", nullptr);
    out += writer.text();
  }
  out.push_back(']');
  return out;
}

Result<std::vector<LocalWorkstream>> ws_query(const AppHandle& app,
                                              const std::optional<RangeArgs>& range,
                                              const Clock& clock) {
  drain_extension_blocks(app);
  VSP_ASSIGN_OR_RETURN(DbGuard db, db_read_lock(app));
  VSP_ASSIGN_OR_RETURN(ExclusionLists lists, read_exclusion_lists(*db));
  std::vector<ActivityBlock> blocks;
  if (range) {
    VSP_ASSIGN_OR_RETURN(blocks, range_blocks(*db, *range, lists));
  } else {
    VSP_ASSIGN_OR_RETURN(blocks, today_blocks(app, *db, clock));
  }
  return build_local_workstreams(blocks, read_links(*db));
}

Result<std::vector<LocalWorkstream>> list_local_workstreams_blocking(
    const AppHandle& app, const std::optional<RangeArgs>& range, const Clock& clock) {
  return ws_query(app, range, clock);
}

Result<bool> update_ws_link(const AppHandle& app, const UpdateWorkstreamLinkInput& input,
                            const Clock& clock) {
  return with_db_writer(app, [&](Connection& db) -> Result<bool> {
    VSP_ASSIGN_OR_RETURN_AT("update_ws_link prepare", Statement * s,
                            db.prepare_cached(kUpsertLinkSql));
    ResetOnExit reset(s);
    VSP_RETURN_IF_ERROR_AT(
        "update_ws_link",
        s->bind_all(input.key, input.custom_name, input.linked_project_id,
                    input.linked_project_name, std::max<int64_t>(0, clock.now_ms())));
    VSP_RETURN_IF_ERROR_AT("update_ws_link", s->run());
    return true;
  });
}

}  // namespace vesperly
