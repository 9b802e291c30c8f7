// The boot snapshot built from the store and its workstreams; its stored text is
// boot_snapshot_text.cc's, the cached copy and its rebuilds boot_snapshot_cached.cc's.
#include "views/boot_snapshot.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "activity/block_queries.h"
#include "activity/local_workstreams.h"
#include "rules/domains.h"

namespace vesperly {
namespace {

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return out;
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
  // The largest first, equal minutes in the map's key order. The groups' places are sorted
  // rather than the records, whose moves the sort would write out for each of its steps.
  std::vector<BootWorkstreamEntry*> order;
  order.reserve(groups.size());
  for (auto& [key, entry] : groups) order.push_back(&entry);
  std::stable_sort(order.begin(), order.end(),
                   [](const BootWorkstreamEntry* a, const BootWorkstreamEntry* b) {
                     return a->minutes > b->minutes;
                   });
  std::vector<BootWorkstreamEntry> entries;
  entries.reserve(std::min(order.size(), kBootWorkstreams));
  for (size_t i = 0; i < order.size() && i < kBootWorkstreams; ++i) {
    entries.push_back(std::move(*order[i]));
  }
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

}  // namespace vesperly
