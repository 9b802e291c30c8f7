#include "views/home_summary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>

#include "activity/saturating_math.h"
#include "base/json_text.h"
#include "capture/core/meeting_records.h"

namespace vesperly {
namespace {

constexpr int64_t kMinuteMs = 60'000;

constexpr std::array<std::string_view, 6> kWorkflowClasses = {
    "deep_work",           "knowledge_synthesis", "workflow_management",
    "operational_support", "privacy_protected",   "personal_other"};

using Interval = std::pair<int64_t, int64_t>;

Interval interval_of(const ActivityBlock& block) {
  return block_interval(block.started_at_ms, block.duration_minutes);
}

}  // namespace

BlockInterval block_interval(int64_t started_at_ms, int64_t duration_minutes) {
  int64_t span = 0;
  if (__builtin_mul_overflow(duration_minutes, kMinuteMs, &span)) {
    span = duration_minutes < 0 ? std::numeric_limits<int64_t>::min()
                                : std::numeric_limits<int64_t>::max();
  }
  int64_t end = 0;
  if (__builtin_add_overflow(started_at_ms, span, &end)) {
    end = span < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return {started_at_ms, end};
}

namespace {

// Runs are measured in 128 bits: a run of corrupt blocks may span more than int64 allows.
// `intervals` is sorted in place, so a caller can fill one list again for each figure.
int64_t covered_minutes_in(std::vector<Interval>& intervals) {
  if (intervals.empty()) return 0;
  const auto by_start = [](const Interval& a, const Interval& b) { return a.first < b.first; };
  // Blocks are mostly listed in start order already.
  if (!std::is_sorted(intervals.begin(), intervals.end(), by_start)) {
    std::stable_sort(intervals.begin(), intervals.end(), by_start);
  }
  __int128 total = 0;
  int64_t run_start = intervals[0].first;
  int64_t run_end = intervals[0].second;
  auto close_run = [&] { total += (static_cast<__int128>(run_end) - run_start) / kMinuteMs; };
  for (size_t i = 1; i < intervals.size(); ++i) {
    if (intervals[i].first <= run_end) {
      run_end = std::max(run_end, intervals[i].second);
    } else {
      close_run();
      run_start = intervals[i].first;
      run_end = intervals[i].second;
    }
  }
  close_run();
  if (total > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (total < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(total);
}

}  // namespace

int64_t covered_minutes_of(std::vector<Interval> intervals) {
  return covered_minutes_in(intervals);
}

namespace {

int64_t share_pct(int64_t minutes, int64_t denominator) {
  double share =
      std::round(static_cast<double>(minutes) / static_cast<double>(denominator) * 100.0);
  if (std::isnan(share)) return 0;
  if (share >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (share <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(share);
}

std::string card_text(const HomeCard& card) {
  return JsonObjectWriter().add("title", card.title).add("body", card.body).text();
}

}  // namespace

namespace {

// The category as a view of the block's own text or of the constant, for the tests a reader
// makes of every block without keeping the text.
std::string_view category_of(const std::optional<std::string>& target_category,
                             const std::optional<std::string>& workflow_class) {
  if (target_category && std::find(kWorkflowClasses.begin(), kWorkflowClasses.end(),
                                   *target_category) != kWorkflowClasses.end()) {
    return *target_category;
  }
  if (workflow_class) return *workflow_class;
  return "operational_support";
}

}  // namespace

std::string effective_category_from_parts(const std::optional<std::string>& target_category,
                                          const std::optional<std::string>& workflow_class) {
  return std::string(category_of(target_category, workflow_class));
}

std::string effective_category(const ActivityBlock& block) {
  return effective_category_from_parts(block.target_category, block.workflow_class);
}

bool is_meeting_source(std::string_view source_type,
                       const std::optional<std::string>& meeting_overlay_json) {
  if (source_type == "meeting") return true;
  if (!meeting_overlay_json) return false;
  return stored_overlay_is_active(*meeting_overlay_json);
}

bool is_meeting_block(const ActivityBlock& block) {
  return is_meeting_source(block.source_type, block.meeting_overlay_json);
}

int64_t covered_minutes(std::span<const ActivityBlock> blocks,
                        const std::function<bool(const ActivityBlock&)>& keep) {
  std::vector<Interval> intervals;
  for (const ActivityBlock& block : blocks) {
    if (keep(block)) intervals.push_back(interval_of(block));
  }
  return covered_minutes_of(std::move(intervals));
}

int64_t covered_minutes(const std::vector<ActivityBlock>& blocks,
                        const std::function<bool(const ActivityBlock&)>& keep) {
  return covered_minutes(std::span<const ActivityBlock>(blocks), keep);
}

HomeBlockFacts home_block_facts(const ActivityBlock& block, const WorkstreamLabeler& label) {
  const std::string_view category = category_of(block.target_category, block.workflow_class);
  return HomeBlockFacts{interval_of(block),  block.duration_minutes,
                        category == "deep_work", category == "workflow_management",
                        is_meeting_block(block), label(block),
                        block.target_project_id};
}

HomeSummary build_home_summary(const std::vector<ActivityBlock>& blocks,
                               const WorkstreamLabeler& label) {
  std::vector<HomeBlockFacts> facts;
  facts.reserve(blocks.size());
  for (const ActivityBlock& block : blocks) facts.push_back(home_block_facts(block, label));
  return build_home_summary(facts);
}

HomeSummary build_home_summary(const std::vector<HomeBlockFacts>& blocks) {
  std::vector<Interval> intervals;
  intervals.reserve(blocks.size());
  const auto covered = [&](bool HomeBlockFacts::*kind) {
    intervals.clear();
    for (const HomeBlockFacts& block : blocks) {
      if (kind == nullptr || block.*kind) intervals.push_back(block.interval);
    }
    return covered_minutes_in(intervals);
  };
  const int64_t active = covered(nullptr);
  const int64_t focus = covered(&HomeBlockFacts::deep_work);
  const int64_t meeting = covered(&HomeBlockFacts::meeting);
  const int64_t coordination = covered(&HomeBlockFacts::coordination);
  const int64_t fragmented = std::max<int64_t>(
      0, saturating_sub(saturating_sub(saturating_sub(active, focus), meeting), coordination));
  const int64_t denominator = std::max<int64_t>(active, 1);

  const HomeBlockFacts* longest = nullptr;
  for (const HomeBlockFacts& block : blocks) {
    if (!block.deep_work) continue;
    if (longest == nullptr || block.duration_minutes >= longest->duration_minutes) longest = &block;
  }

  // Each label's blocks, the latest first (its project is the label's): the blocks in label
  // order and, within a label, latest first, so each label is one stretch of one list rather
  // than a group of its own (a day's labels are mostly distinct).
  std::vector<size_t> by_label(blocks.size());
  std::iota(by_label.begin(), by_label.end(), size_t{0});
  std::sort(by_label.begin(), by_label.end(), [&](size_t a, size_t b) {
    const int order = blocks[a].label.compare(blocks[b].label);
    return order != 0 ? order < 0 : a > b;
  });

  // Only the largest six are shown: they are picked in the order a stable sort by minutes,
  // largest first, gives (ties in label order), and only those six become entries.
  struct Allocation {
    int64_t minutes;
    size_t label_order;
    const HomeBlockFacts* latest;
  };
  std::vector<Allocation> allocations;
  for (size_t at = 0; at < by_label.size();) {
    const HomeBlockFacts& latest = blocks[by_label[at]];
    intervals.clear();
    for (; at < by_label.size() && blocks[by_label[at]].label == latest.label; ++at) {
      intervals.push_back(blocks[by_label[at]].interval);
    }
    allocations.push_back(Allocation{covered_minutes_in(intervals), allocations.size(), &latest});
  }
  constexpr size_t kShownAllocations = 6;
  const auto shown = allocations.begin() + static_cast<std::ptrdiff_t>(
                                               std::min(kShownAllocations, allocations.size()));
  std::partial_sort(allocations.begin(), shown, allocations.end(),
                    [](const Allocation& a, const Allocation& b) {
                      return a.minutes != b.minutes ? a.minutes > b.minutes
                                                    : a.label_order < b.label_order;
                    });

  HomeSummary summary;
  summary.project_allocation.reserve(static_cast<size_t>(shown - allocations.begin()));
  for (auto it = allocations.begin(); it != shown; ++it) {
    const std::optional<std::string>& project = it->latest->project_id;
    summary.project_allocation.push_back(ProjectAllocationEntry{
        project, it->latest->label, it->minutes, share_pct(it->minutes, denominator),
        project ? "#059669" : "#6B7280"});
  }

  HomeMetrics& metrics = summary.metrics;
  if (active > 0) {
    summary.subtitle = "Local desktop capture from this device";
    metrics.focus_quality_score = focus >= 60 ? 100 : focus + 40;
  } else {
    summary.subtitle = "Desktop capture is active. Local summaries will populate as you work.";
    metrics.focus_quality_score = 0;
  }
  metrics.active_time_minutes = active;
  if (longest != nullptr) {
    metrics.longest_focus_minutes = longest->duration_minutes;
    metrics.longest_focus_label = longest->label;
  } else {
    metrics.longest_focus_minutes = 0;
    metrics.longest_focus_label = "Capture more activity to build local focus history";
  }
  if (fragmented > focus) {
    metrics.interruption_risk_label = "Watch";
    metrics.interruption_risk_detail = "Recent activity is more fragmented than focused.";
  } else {
    metrics.interruption_risk_label = "Low";
    metrics.interruption_risk_detail = "Recent local activity looks relatively stable.";
  }

  const std::array<TimeBreakdownEntry, 4> breakdown = {{
      {"Deep Work", focus, share_pct(focus, denominator), "#10B981"},
      {"Meetings", meeting, share_pct(meeting, denominator), "#60A5FA"},
      {"Coordination", coordination, share_pct(coordination, denominator), "#F59E0B"},
      {"Fragmented", fragmented, share_pct(fragmented, denominator), "#9CA3AF"},
  }};
  for (const TimeBreakdownEntry& entry : breakdown) {
    if (entry.minutes > 0 || entry.label == "Fragmented") summary.time_breakdown.push_back(entry);
  }

  summary.today_insight = {"Desktop capture is live",
                           "Vesperly is capturing desktop activity on this device. Cloud sync "
                           "connects blocks, mappings, and web insights when available."};
  summary.next_focus = {"Mark your next work block",
                        "Local capture is live. Connect your desktop session to enrich workstreams "
                        "and sync them to the web."};
  return summary;
}

void serialize_home_summary(const HomeSummary& summary, std::string& out) {
  const HomeMetrics& m = summary.metrics;
  std::string metrics =
      JsonObjectWriter()
          .add("focusQualityScore", m.focus_quality_score)
          .add("focusQualityDelta", m.focus_quality_delta)
          .add("activeTimeMinutes", m.active_time_minutes)
          .add("longestFocusMinutes", m.longest_focus_minutes)
          .add("longestFocusLabel", m.longest_focus_label)
          .add("interruptionRiskLabel", m.interruption_risk_label)
          .add("interruptionRiskDetail", m.interruption_risk_detail)
          .text();
  std::string breakdown = "[";
  for (const TimeBreakdownEntry& e : summary.time_breakdown) {
    if (breakdown.size() > 1) breakdown += ",";
    breakdown += JsonObjectWriter()
                     .add("label", e.label)
                     .add("minutes", e.minutes)
                     .add("sharePct", e.share_pct)
                     .add("color", e.color)
                     .text();
  }
  breakdown += "]";
  std::string allocation = "[";
  for (const ProjectAllocationEntry& e : summary.project_allocation) {
    if (allocation.size() > 1) allocation += ",";
    allocation += JsonObjectWriter()
                      .add("projectId", e.project_id)
                      .add("label", e.label)
                      .add("minutes", e.minutes)
                      .add("sharePct", e.share_pct)
                      .add("color", e.color)
                      .text();
  }
  allocation += "]";
  std::string projects = "[";
  for (const HomeProject& p : summary.projects) {
    if (projects.size() > 1) projects += ",";
    projects += JsonObjectWriter()
                    .add("id", p.id)
                    .add("name", p.name)
                    .add("color", p.color)
                    .text();
  }
  projects += "]";
  out += JsonObjectWriter()
             .add("subtitle", summary.subtitle)
             .add_raw("metrics", metrics)
             .add_raw("timeBreakdown", breakdown)
             .add_raw("projectAllocation", allocation)
             .add_raw("projects", projects)
             .add("topProjectId", summary.top_project_id)
             .add_raw("todayInsight", card_text(summary.today_insight))
             .add_raw("nextFocus", card_text(summary.next_focus))
             .text();
}

std::string serialize_home_summary(const HomeSummary& summary) {
  std::string out;
  serialize_home_summary(summary, out);
  return out;
}

}  // namespace vesperly
