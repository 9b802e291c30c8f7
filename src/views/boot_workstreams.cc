// The boot snapshot's workstreams: today's blocks grouped by kind, application and label, the
// largest first.
#include "views/boot_snapshot.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "activity/local_workstreams.h"
#include "activity/saturating_math.h"
#include "rules/domains.h"

namespace vesperly {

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

}  // namespace vesperly
