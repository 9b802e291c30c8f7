// The home summary: the current day's headline metrics (focus quality, active time, longest
// focus stretch, interruption risk), its split into four kinds of time, the share of each
// workstream and two fixed cards, computed on demand from the day's blocks; overlapping blocks
// count their shared time once. Also the block predicates the multi-day insights share.
// Thread-safety: pure functions over the caller's blocks; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "activity/activity_block.h"

namespace vesperly {

struct HomeMetrics {
  int64_t focus_quality_score = 0;
  std::optional<int64_t> focus_quality_delta;
  int64_t active_time_minutes = 0;
  int64_t longest_focus_minutes = 0;
  std::string longest_focus_label;
  std::string interruption_risk_label;
  std::string interruption_risk_detail;
  bool operator==(const HomeMetrics&) const = default;
};

struct TimeBreakdownEntry {
  std::string label;
  int64_t minutes = 0;
  int64_t share_pct = 0;
  std::string color;
  bool operator==(const TimeBreakdownEntry&) const = default;
};

struct ProjectAllocationEntry {
  std::optional<std::string> project_id;
  std::string label;
  int64_t minutes = 0;
  int64_t share_pct = 0;
  std::string color;
  bool operator==(const ProjectAllocationEntry&) const = default;
};

struct HomeProject {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  bool operator==(const HomeProject&) const = default;
};

struct HomeCard {
  std::string title;
  std::string body;
  bool operator==(const HomeCard&) const = default;
};

struct HomeSummary {
  std::string subtitle;
  HomeMetrics metrics;
  std::vector<TimeBreakdownEntry> time_breakdown;
  std::vector<ProjectAllocationEntry> project_allocation;
  std::vector<HomeProject> projects;
  std::optional<std::string> top_project_id;
  HomeCard today_insight;
  HomeCard next_focus;
  bool operator==(const HomeSummary&) const = default;
};

// The display label of a block's workstream.
using WorkstreamLabeler = std::function<std::string(const ActivityBlock&)>;

// A valid workflow class in targetCategory, else workflowClass as stored, else
// "operational_support".
std::string effective_category(const ActivityBlock& block);
// The same rule over the two stored columns, for readers that do not build an ActivityBlock.
std::string effective_category_from_parts(const std::optional<std::string>& target_category,
                                          const std::optional<std::string>& workflow_class);

// Source type "meeting", or a meeting overlay object whose "active" is the JSON boolean true.
bool is_meeting_block(const ActivityBlock& block);
// The same rule over the two stored columns.
bool is_meeting_source(std::string_view source_type,
                       const std::optional<std::string>& meeting_overlay_json);

// Whole minutes covered by the intervals of the blocks that satisfy `keep`, overlapping or
// touching intervals joined into runs and each run truncated to whole minutes on its own.
int64_t covered_minutes(const std::vector<ActivityBlock>& blocks,
                        const std::function<bool(const ActivityBlock&)>& keep);
// The same over a run of blocks held elsewhere (one day of a longer list).
int64_t covered_minutes(std::span<const ActivityBlock> blocks,
                        const std::function<bool(const ActivityBlock&)>& keep);

// A block's interval in ms: from its start for its stored whole minutes, saturating at the
// ends of the 64-bit range so a corrupt duration cannot wrap it.
using BlockInterval = std::pair<int64_t, int64_t>;
BlockInterval block_interval(int64_t started_at_ms, int64_t duration_minutes);
// covered_minutes over intervals gathered by the caller, for views that classify each block once
// rather than once per figure.
int64_t covered_minutes_of(std::vector<BlockInterval> intervals);

// The summary of the day's blocks, given in ascending start order.
HomeSummary build_home_summary(const std::vector<ActivityBlock>& blocks,
                               const WorkstreamLabeler& label);

// What the summary takes of one block, so a reader can classify each block as its row is read
// and keep none of its metadata.
struct HomeBlockFacts {
  BlockInterval interval;
  int64_t duration_minutes = 0;
  bool deep_work = false;
  bool coordination = false;
  bool meeting = false;
  std::string label;
  std::optional<std::string> project_id;
};
HomeBlockFacts home_block_facts(const ActivityBlock& block, const WorkstreamLabeler& label);
// The same summary over the facts of the day's blocks, in ascending start order.
HomeSummary build_home_summary(const std::vector<HomeBlockFacts>& blocks);

// Appends the compact JSON object, members in declared order, absent optionals as null.
void serialize_home_summary(const HomeSummary& summary, std::string& out);
std::string serialize_home_summary(const HomeSummary& summary);

}  // namespace vesperly
