// The review queue: recent activity blocks that still have no category. Before listing them it
// settles what it can with the active mapping rules (manual before learned, newest update first;
// the first rule that matches a block gives it its category and project; a category an earlier
// rule gave follows the rules as they are now), then lists what is left, newest first, at most
// 50 rows before excluded applications and domains are dropped.
// Thread-safety: safe from any thread; holds db_write_lock for the whole call. `clock` gives
// "now".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "activity/activity_block.h"
#include "base/clock.h"
#include "base/result.h"
#include "platform/app_handle.h"

namespace vesperly {

inline constexpr int64_t kReviewQueueLimit = 50;

// `days` is the command's day count: limited to 1..7, absent meaning 1.
Result<std::vector<ActivityBlock>> review_queue(const AppHandle& app, std::optional<int64_t> days,
                                                const Clock& clock = system_clock());

// The window start: now minus the limited day count in days.
int64_t review_window_start(int64_t now_ms, std::optional<int64_t> days);

// Whether one rule matches one block. "app_equals" compares the application name ignoring ASCII
// case only; "domain_contains" and "title_contains" test the lower-cased value; "source_contains"
// tries the application name, the domain, then the title. Absent values never match; any other
// match type never matches.
bool mapping_rule_matches(std::string_view match_type, std::string_view pattern,
                          const std::optional<std::string>& app_name,
                          const std::optional<std::string>& domain,
                          const std::optional<std::string>& title);

}  // namespace vesperly
