#include "views/weekly_insights.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>

#include "activity/saturating_math.h"
#include "capture/core/exclusions.h"
#include "store/database.h"
#include "base/json_text.h"
#include "base/local_day.h"
#include "views/home_summary.h"

namespace vesperly {
namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr const char* kInsightsSql =
    "SELECT * FROM activity_blocks_local WHERE started_at_ms >= ?1 ORDER BY started_at_ms ASC";

// What the insights use of a block, worked out once: each figure asks the classification and
// the meeting test again, and each asking builds a text or parses the meeting overlay.
struct BlockFacts {
  BlockInterval interval;
  int64_t duration_minutes = 0;
  int64_t switch_count = 0;
  bool deep_work = false;
  bool meeting = false;
  bool personal_or_knowledge = false;
};

BlockFacts facts_of(const ActivityBlock& block) {
  const std::string category = effective_category(block);
  return BlockFacts{block_interval(block.started_at_ms, block.duration_minutes),
                    block.duration_minutes,
                    block.switch_count,
                    category == "deep_work",
                    is_meeting_block(block),
                    category == "personal_other" || category == "knowledge_synthesis"};
}

template <typename Keep>
int64_t covered(std::span<const BlockFacts> blocks, Keep keep) {
  std::vector<BlockInterval> intervals;
  intervals.reserve(blocks.size());
  for (const BlockFacts& block : blocks) {
    if (keep(block)) intervals.push_back(block.interval);
  }
  return covered_minutes_of(std::move(intervals));
}

bool any_block(const BlockFacts&) { return true; }
bool is_deep_work_block(const BlockFacts& block) { return block.deep_work; }
bool is_meeting(const BlockFacts& block) { return block.meeting; }
bool is_personal_or_knowledge_block(const BlockFacts& block) {
  return block.personal_or_knowledge;
}

// a × factor / b with integer division, the product taken in 128 bits so huge stored values
// cannot wrap it; callers ensure b > 0.
int64_t scaled_ratio(int64_t a, int64_t factor, int64_t b) {
  const __int128 ratio = static_cast<__int128>(a) * factor / b;
  if (ratio > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (ratio < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ratio);
}
int64_t percent_of(int64_t a, int64_t b) { return scaled_ratio(a, 100, b); }

// A double to int64 with the value clamped into range first (NaN as 0).
int64_t clamp_to_int64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string num(int64_t value) { return std::to_string(value); }

std::string window_label(int64_t days) { return "Last " + num(days) + " days"; }

std::string score_json(const InsightScore& s) {
  std::string components = "[";
  for (const ScoreComponent& c : s.components) {
    if (components.size() > 1) components += ",";
    components += JsonObjectWriter()
                      .add("key", c.key)
                      .add("label", c.label)
                      .add("score", c.score)
                      .add("value", c.value)
                      .add("detail", c.detail)
                      .text();
  }
  components += "]";
  return JsonObjectWriter()
      .add("score", s.score)
      .add("previousScore", s.previous_score)
      .add("delta", s.delta)
      .add("trend", s.trend)
      .add("windowLabel", s.window_label)
      .add_raw("components", components)
      .add("whyChanged", s.why_changed)
      .text();
}

std::string card_json(const EvidenceCard& c) {
  return JsonObjectWriter()
      .add("label", c.label)
      .add("value", c.value)
      .add("detail", c.detail)
      .add("trend", c.trend)
      .add("status", c.status)
      .text();
}

}  // namespace

int64_t insight_window_days(std::optional<int64_t> requested) {
  if (!requested) return 7;
  return std::clamp<int64_t>(*requested, 1, 30);
}

namespace {

WeeklyInsights insights_of(const std::vector<BlockFacts>& facts, int64_t days, int64_t now_ms) {
  WeeklyInsights out;
  // The blocks come in ascending start order, so each local day is one run of the list. A block
  // belongs to the day it starts on, also when it runs past midnight.
  struct Day {
    std::string key;
    std::span<const BlockFacts> blocks;
  };
  std::vector<Day> days_with_blocks;
  LocalDayWindow window{0, 0};
  size_t run_begin = 0;
  for (size_t i = 0; i < facts.size(); ++i) {
    const int64_t start = std::max<int64_t>(facts[i].interval.first, 0);
    if (i > 0 && start >= window.start_ms && start < window.end_ms) continue;
    if (i > 0) {
      days_with_blocks.back().blocks =
          std::span<const BlockFacts>(facts).subspan(run_begin, i - run_begin);
    }
    window = local_day_window_at(start);
    run_begin = i;
    days_with_blocks.push_back(Day{local_day_key(static_cast<uint64_t>(start)), {}});
  }
  if (!days_with_blocks.empty()) {
    days_with_blocks.back().blocks =
        std::span<const BlockFacts>(facts).subspan(run_begin, facts.size() - run_begin);
  }

  for (const Day& day : days_with_blocks) {
    InsightTrendDay entry;
    entry.day = day.key;
    entry.total_minutes = covered(day.blocks, any_block);
    entry.focus_minutes = covered(day.blocks, is_deep_work_block);
    entry.meeting_minutes = covered(day.blocks, is_meeting);
    entry.focus_quality_score =
        entry.total_minutes > 0
            ? std::min<int64_t>(percent_of(entry.focus_minutes, entry.total_minutes), 100)
            : 0;
    out.trend.push_back(std::move(entry));
  }

  const uint64_t now_key_ms = static_cast<uint64_t>(std::max<int64_t>(now_ms, 0));
  const std::string today_key = local_day_key(now_key_ms);
  InsightTodayTotals& today = out.today;
  for (const Day& day : days_with_blocks) {
    if (day.key != today_key) continue;
    today.tracked_minutes = covered(day.blocks, any_block);
    today.focus_minutes = covered(day.blocks, is_deep_work_block);
    today.meeting_minutes = covered(day.blocks, is_meeting);
    today.distraction_minutes = covered(day.blocks, is_personal_or_knowledge_block);
    for (const BlockFacts& block : day.blocks) {
      today.context_switches = saturating_add(today.context_switches, block.switch_count);
      if (is_deep_work_block(block)) {
        today.longest_block_minutes = std::max(today.longest_block_minutes, block.duration_minutes);
      }
    }
    break;
  }

  int64_t focus_score = 0, focus_share = 0, meeting_share = 0, switches_per_hour = 0;
  if (today.tracked_minutes >= 1) {
    focus_share = percent_of(today.focus_minutes, today.tracked_minutes);
    focus_score = std::min<int64_t>(focus_share, 100);
    meeting_share = percent_of(today.meeting_minutes, today.tracked_minutes);
    switches_per_hour = scaled_ratio(today.context_switches, 60, today.tracked_minutes);
  }

  InsightScore& fq = out.focus_quality;
  fq.score = focus_score;
  const std::string yesterday =
      local_day_key(static_cast<uint64_t>(std::max<int64_t>(saturating_sub(now_ms, kDayMs), 0)));
  for (const InsightTrendDay& entry : out.trend) {
    if (entry.day != yesterday) continue;
    fq.previous_score = entry.focus_quality_score;
    fq.delta = saturating_sub(focus_score, entry.focus_quality_score);
    break;
  }
  fq.trend = fq.delta && *fq.delta > 5 ? "up" : fq.delta && *fq.delta < -5 ? "down" : "flat";
  fq.window_label = window_label(days);
  if (fq.delta && *fq.delta > 10) {
    fq.why_changed.push_back("Focus time increased significantly vs yesterday");
  } else if (fq.delta && *fq.delta < -10) {
    fq.why_changed.push_back("Focus time decreased significantly vs yesterday");
  }
  if (meeting_share > 40) {
    fq.why_changed.push_back("Meeting load is high at " + num(meeting_share) + "%");
  }
  if (switches_per_hour >= 11) {
    fq.why_changed.push_back("Context switching is elevated at " + num(switches_per_hour) +
                             "/hr");
  } else if (fq.why_changed.empty()) {
    fq.why_changed.push_back("Focus patterns are stable");
  }
  fq.components = {
      {"deep_work_ratio", "Deep Work Ratio", num(focus_share) + "%",
       num(today.focus_minutes) + " min of " + num(today.tracked_minutes) + " min tracked",
       focus_share},
      {"meeting_load", "Meeting Load", num(meeting_share) + "%",
       num(today.meeting_minutes) + " min in meetings",
       std::max<int64_t>(saturating_sub(100, meeting_share), 0)},
      {"context_switches", "Context Switches", num(switches_per_hour) + "/hr",
       num(today.context_switches) + " total switches today",
       std::clamp<int64_t>(saturating_sub(100, saturating_mul(5, switches_per_hour)), 0, 100)},
      {"longest_focus", "Longest Focus Block", num(today.longest_block_minutes) + " min",
       "Longest uninterrupted focus session",
       std::min<int64_t>(saturating_mul(2, today.longest_block_minutes), 100)},
  };

  // Consistency over the days that have blocks.
  const size_t n = out.trend.size();
  int64_t active_days = 0;
  double mean = 0.0, stddev = 0.0;
  if (n > 0) {
    double sum = 0.0;
    for (const InsightTrendDay& entry : out.trend) {
      sum += static_cast<double>(entry.total_minutes);
      if (entry.total_minutes > 0) ++active_days;
    }
    mean = sum / static_cast<double>(n);
    double squares = 0.0;
    for (const InsightTrendDay& entry : out.trend) {
      const double diff = static_cast<double>(entry.total_minutes) - mean;
      squares += diff * diff;
    }
    stddev = n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : 0.0;
  }
  double cv = mean > 0.0 ? stddev / mean : 1.0;
  if (!std::isfinite(cv)) cv = 1.0;
  InsightScore& cs = out.consistency;
  cs.score = clamp_to_int64(std::trunc((1.0 - std::min(cv, 1.0)) * 100.0));
  cs.trend = "flat";
  cs.window_label = window_label(days);
  if (active_days < days) {
    cs.why_changed.push_back("Only " + num(active_days) + " of " + num(days) +
                             " days had tracked activity");
  }
  if (cv > 0.5) cs.why_changed.push_back("Daily tracked time varies significantly");
  if (cs.why_changed.empty()) cs.why_changed.push_back("Daily activity patterns are consistent");
  cs.components = {
      {"daily_variance", "Daily Variance", fixed(stddev, 0) + " min",
       "Std dev of daily tracked time (mean " + fixed(mean, 0) + " min)", cs.score},
      {"active_days", "Active Days", num(active_days) + "/" + num(days),
       "Days with tracked activity", std::min<int64_t>(active_days * 100 / days, 100)},
  };

  // Evidence: plain sums of stored durations over the whole window.
  int64_t total = 0, meeting = 0, distracting = 0, switches = 0;
  for (const BlockFacts& block : facts) {
    total = saturating_add(total, block.duration_minutes);
    if (block.meeting) meeting = saturating_add(meeting, block.duration_minutes);
    if (is_personal_or_knowledge_block(block)) {
      distracting = saturating_add(distracting, block.duration_minutes);
    }
    switches = saturating_add(switches, block.switch_count);
  }
  const double hours = std::max(static_cast<double>(total) / 60.0, 0.01);
  const int64_t switch_density = clamp_to_int64(std::round(static_cast<double>(switches) / hours));
  int64_t window_meeting_share = 0, distraction_share = 0;
  if (total > 0) {
    window_meeting_share = percent_of(meeting, total);
    distraction_share = percent_of(distracting, total);
  }
  auto status_by = [](int64_t value, int64_t risk, int64_t watch) {
    return value >= risk ? "risk" : value >= watch ? "watch" : "good";
  };
  const bool elevated = total > saturating_mul(480, std::max<int64_t>(active_days, 1));
  const double per_day =
      active_days > 0 ? static_cast<double>(total) / static_cast<double>(active_days) : 0.0;
  InsightEvidence& ev = out.evidence;
  ev.meeting_load = {"Meeting Load", num(window_meeting_share) + "%",
                     num(meeting) + " min meetings / " + num(total) + " min total", "flat",
                     status_by(window_meeting_share, 51, 31)};
  ev.switch_density = {"Switch Density", num(switch_density) + "/hr",
                       num(switches) + " switches over " + fixed(hours, 1) + " hrs", "flat",
                       status_by(switch_density, 16, 9)};
  ev.overtime_risk = {"Overtime Risk", elevated ? "Elevated" : "Low",
                      num(total) + " min tracked over " + num(active_days) + " active days (avg " +
                          fixed(per_day, 0) + "/day)",
                      "flat", elevated ? "watch" : "good"};
  ev.distraction_exposure = {"Distraction Exposure", num(distraction_share) + "%",
                             num(distracting) + " min in distracting apps/sites", "flat",
                             status_by(distraction_share, 26, 11)};

  out.calibration = {"Local device data", days, false};

  if (focus_score > 69) {
    out.insights.push_back("Strong focus performance today \u2014 keep protecting deep work blocks");
  } else if (focus_score > 39) {
    out.insights.push_back("Moderate focus today. Consider blocking off dedicated deep work time");
  } else if (today.tracked_minutes > 0) {
    out.insights.push_back("Focus time is low. Try scheduling distraction-free blocks");
  }
  if (window_meeting_share > 40) {
    out.insights.push_back("Meetings consumed " + num(window_meeting_share) +
                           "% of your time \u2014 consider declining low-value ones");
  }
  if (switch_density > 10) {
    out.insights.push_back("You switched contexts " + num(switch_density) +
                           " times per hour \u2014 batch similar tasks to reduce friction");
  } else if (out.insights.empty()) {
    out.insights.push_back("Keep building local history for more detailed insights");
  }
  return out;
}

}  // namespace

WeeklyInsights compute_weekly_insights(const std::vector<ActivityBlock>& blocks, int64_t days,
                                       int64_t now_ms) {
  std::vector<BlockFacts> facts;
  facts.reserve(blocks.size());
  for (const ActivityBlock& block : blocks) facts.push_back(facts_of(block));
  return insights_of(facts, days, now_ms);
}

Result<WeeklyInsights> insights(const AppHandle& app, std::optional<int64_t> requested_days,
                                const Clock& clock) {
  const int64_t days = insight_window_days(requested_days);
  VSP_ASSIGN_OR_RETURN(auto db, db_read_lock(app));
  VSP_ASSIGN_OR_RETURN(ExclusionLists lists, read_exclusion_lists(*db));
  const int64_t now = clock.now_ms();
  auto stmt = db->prepare(kInsightsSql);
  if (!stmt.ok()) return Error{"insights_prepare: " + stmt.error()};
  const int64_t since = saturating_sub(now, days * kDayMs);
  if (auto bound = stmt->bind_int64(1, since); !bound.ok()) {
    return Error{"insights_query: " + bound.error()};
  }
  std::vector<BlockFacts> facts;
  // The figures need a few columns of each row, none of its metadata.
  BlockRowReader reader(MetadataParts::checked_only());
  for (;;) {
    auto stepped = stmt->step();
    if (!stepped.ok()) return Error{"insights_query: " + stepped.error()};
    if (!*stepped) break;
    auto block = reader.read(*stmt);
    // Excluded applications and domains stay out of the insights as out of every other view.
    if (block.ok() && !is_block_excluded(*block, lists)) facts.push_back(facts_of(*block));
  }
  return insights_of(facts, days, now);
}

std::string serialize_weekly_insights(const WeeklyInsights& w) {
  const InsightTodayTotals& t = w.today;
  std::string today = JsonObjectWriter()
                          .add("trackedMinutes", t.tracked_minutes)
                          .add("focusMinutes", t.focus_minutes)
                          .add("meetingMinutes", t.meeting_minutes)
                          .add("contextSwitches", t.context_switches)
                          .add("longestBlockMinutes", t.longest_block_minutes)
                          .add("distractionMinutes", t.distraction_minutes)
                          .text();
  std::string trend = "[";
  for (const InsightTrendDay& d : w.trend) {
    if (trend.size() > 1) trend += ",";
    trend += JsonObjectWriter()
                 .add("day", d.day)
                 .add("focusMinutes", d.focus_minutes)
                 .add("meetingMinutes", d.meeting_minutes)
                 .add("totalMinutes", d.total_minutes)
                 .add("focusQualityScore", d.focus_quality_score)
                 .text();
  }
  trend += "]";
  std::string calibration = JsonObjectWriter()
                                .add("personalized", w.calibration.personalized)
                                .add("sampleDays", w.calibration.sample_days)
                                .add("label", w.calibration.label)
                                .text();
  std::string evidence = JsonObjectWriter()
                             .add_raw("meetingLoad", card_json(w.evidence.meeting_load))
                             .add_raw("switchDensity", card_json(w.evidence.switch_density))
                             .add_raw("overtimeRisk", card_json(w.evidence.overtime_risk))
                             .add_raw("distractionExposure",
                                      card_json(w.evidence.distraction_exposure))
                             .text();
  return JsonObjectWriter()
      .add_raw("today", today)
      .add_raw("trend", trend)
      .add_raw("focusQuality", score_json(w.focus_quality))
      .add_raw("consistency", score_json(w.consistency))
      .add_raw("calibration", calibration)
      .add_raw("evidence", evidence)
      .add("insights", w.insights)
      .text();
}

}  // namespace vesperly
