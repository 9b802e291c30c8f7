#include "views/boot_snapshot.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "capture/core/capture_environment.h"
#include "platform/command_runner.h"
#include "activity/block_queries.h"
#include "activity/local_workstreams.h"
#include "base/json_text.h"
#include "rules/domains.h"
#include "store/boot_snapshot_cache.h"
#include "store/database.h"

namespace vesperly {
namespace {

constexpr std::string_view kWriteSnapshotSql =
    "INSERT INTO desktop_boot_snapshot(id, payload_json, updated_at_ms)\n"
    "            VALUES(1, ?1, ?2)\n"
    "            ON CONFLICT(id) DO UPDATE SET\n"
    "              payload_json = excluded.payload_json,\n"
    "              updated_at_ms = excluded.updated_at_ms";

struct CacheEntry {
  DesktopBootSnapshot snapshot;
  int64_t cached_at_ms = 0;
  // boot_snapshot_generation(app) read before the build began; dirty once the marks pass it.
  uint64_t generation = 0;
};

struct BootSnapshotCache {
  // Guards `entry`; a leaf lock, never held while probing, building or writing.
  std::mutex mutex;
  std::optional<CacheEntry> entry;
};

BootSnapshotCache& boot_snapshot_cache(const AppHandle& app) {
  return *app.managed<BootSnapshotCache>();
}

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return out;
}

// Probes (no lock held), then builds and writes under the writer lock, then caches.
Result<DesktopBootSnapshot> build_write_and_cache(const AppHandle& app, const Clock& clock) {
  const uint64_t generation = boot_snapshot_generation(app);
  AgentProbeFacts facts;
  {
    // Capture's limits: a hung tool costs one short time-out, and the probes after it that ask
    // the same tool are not started.
    ToolPass tools(capture_environment(app)->tool_limits);
    facts = probe_agent_facts(app, clock);
  }
  DesktopBootSnapshot snapshot;
  {
    VSP_ASSIGN_OR_RETURN(
        snapshot, with_db_writer(app, [&](Connection& db) -> Result<DesktopBootSnapshot> {
          VSP_ASSIGN_OR_RETURN(DesktopBootSnapshot built,
                               build_boot_snapshot(app, db, facts, clock));
          VSP_RETURN_IF_ERROR(write_boot_snapshot(db, built));
          return built;
        }));
  }
  BootSnapshotCache& cache = boot_snapshot_cache(app);
  CacheEntry entry{snapshot, clock.now_ms(), generation};
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.entry = std::move(entry);
  return snapshot;
}

}  // namespace

std::vector<BootWorkstreamEntry> boot_workstreams(const std::vector<ActivityBlock>& today) {
  std::map<std::string, BootWorkstreamEntry> groups;
  for (auto it = today.rbegin(); it != today.rend(); ++it) {
    std::string label = workstream_label(*it);
    std::string kind(workstream_kind_name(workstream_kind(*it)));
    std::string key =
        fmt::format("{}::{}::{}", kind, alnum_lower_key(it->app_name.value_or("desktop")),
                    alnum_lower_key(label));
    auto [entry, created] = groups.try_emplace(key);
    if (created) entry->second = BootWorkstreamEntry{key, std::move(label), std::move(kind), 0};
    entry->second.minutes = saturating_add(entry->second.minutes, it->duration_minutes);
  }
  std::vector<BootWorkstreamEntry> entries;
  entries.reserve(groups.size());
  for (auto& [key, entry] : groups) entries.push_back(std::move(entry));
  std::stable_sort(entries.begin(), entries.end(),
                   [](const BootWorkstreamEntry& a, const BootWorkstreamEntry& b) {
                     return a.minutes > b.minutes;
                   });
  if (entries.size() > kBootWorkstreams) entries.resize(kBootWorkstreams);
  return entries;
}

Result<DesktopBootSnapshot> build_boot_snapshot(const AppHandle& app, Connection& db,
                                                const AgentProbeFacts& facts, const Clock& clock) {
  DesktopBootSnapshot snapshot;
  VSP_ASSIGN_OR_RETURN(snapshot.shell, build_agent_status(app, db, facts));
  VSP_ASSIGN_OR_RETURN(std::vector<ActivityBlock> today, today_blocks(app, db, clock));
  VSP_ASSIGN_OR_RETURN(snapshot.recent_activity, recent_activity(app, db, kBootRecentBlocks));
  snapshot.home = build_home_summary(today, workstream_label);
  snapshot.local_workstreams = boot_workstreams(today);
  snapshot.updated_at_ms = clock.now_ms();
  return snapshot;
}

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

Result<DesktopBootSnapshot> boot_snapshot_cached(const AppHandle& app, const Clock& clock) {
  {
    const int64_t now = clock.now_ms();
    BootSnapshotCache& cache = boot_snapshot_cache(app);
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.entry && cache.entry->generation == boot_snapshot_generation(app) &&
        now - cache.entry->cached_at_ms <= kBootSnapshotMaxAgeMs) {
      return cache.entry->snapshot;
    }
  }
  return build_write_and_cache(app, clock);
}

Status refresh_dirty_boot_snapshot(const AppHandle& app, const Clock& clock) {
  {
    BootSnapshotCache& cache = boot_snapshot_cache(app);
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (!cache.entry || cache.entry->generation == boot_snapshot_generation(app)) return Ok();
  }
  VSP_RETURN_IF_ERROR(boot_snapshot_cached(app, clock));
  return Ok();
}

Status store_new_boot_snapshot(const AppHandle& app, const Clock& clock) {
  VSP_RETURN_IF_ERROR(build_write_and_cache(app, clock));
  return Ok();
}

void install_boot_snapshot_rebuilder_for_views(const AppHandle& app) {
  install_boot_snapshot_rebuilder(
      app,
      BootSnapshotRebuilder{[](const AppHandle& app) { return refresh_dirty_boot_snapshot(app); },
                            [](const AppHandle& app) { return store_new_boot_snapshot(app); }});
}

void install_boot_snapshot_part(const AppHandle& app) { app.install_part<BootSnapshotCache>(); }

}  // namespace vesperly
