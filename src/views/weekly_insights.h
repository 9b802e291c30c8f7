// The multi-day insights: today's totals, a trend over 1 to 30 local days, the focus and
// consistency scores, four evidence cards and advice, computed on demand from the stored blocks
// with excluded applications and domains left out, as in every other view.
// Thread-safety: any thread; insights takes db_read_lock for the read and the computation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "activity/activity_block.h"
#include "platform/app_handle.h"
#include "base/clock.h"
#include "base/result.h"

namespace vesperly {

struct InsightTodayTotals {
  int64_t tracked_minutes = 0;
  int64_t focus_minutes = 0;
  int64_t meeting_minutes = 0;
  int64_t context_switches = 0;
  int64_t longest_block_minutes = 0;
  int64_t distraction_minutes = 0;
  bool operator==(const InsightTodayTotals&) const = default;
};

struct InsightTrendDay {
  std::string day;
  int64_t focus_minutes = 0;
  int64_t meeting_minutes = 0;
  int64_t total_minutes = 0;
  int64_t focus_quality_score = 0;
  bool operator==(const InsightTrendDay&) const = default;
};

struct ScoreComponent {
  std::string key;
  std::string label;
  std::string value;
  std::string detail;
  int64_t score = 0;
  bool operator==(const ScoreComponent&) const = default;
};

struct InsightScore {
  int64_t score = 0;
  std::optional<int64_t> previous_score;
  std::optional<int64_t> delta;
  std::string trend;  // "up", "down" or "flat"
  std::string window_label;
  std::vector<ScoreComponent> components;
  std::vector<std::string> why_changed;
  bool operator==(const InsightScore&) const = default;
};

struct InsightCalibration {
  std::string label;
  int64_t sample_days = 0;
  bool personalized = false;
  bool operator==(const InsightCalibration&) const = default;
};

struct EvidenceCard {
  std::string label;
  std::string value;
  std::string detail;
  std::string trend;
  std::string status;  // "good", "watch" or "risk"
  bool operator==(const EvidenceCard&) const = default;
};

struct InsightEvidence {
  EvidenceCard meeting_load;
  EvidenceCard switch_density;
  EvidenceCard overtime_risk;
  EvidenceCard distraction_exposure;
  bool operator==(const InsightEvidence&) const = default;
};

struct WeeklyInsights {
  InsightTodayTotals today;
  std::vector<InsightTrendDay> trend;
  InsightScore focus_quality;
  InsightScore consistency;
  InsightCalibration calibration;
  InsightEvidence evidence;
  std::vector<std::string> insights;
  bool operator==(const WeeklyInsights&) const = default;
};

// The requested window clamped to 1..30 days; 7 when none was given.
int64_t insight_window_days(std::optional<int64_t> requested);

// The insights of `blocks` (ascending start, already free of excluded ones) for a window of
// `days` (already clamped) ending at `now_ms`.
WeeklyInsights compute_weekly_insights(const std::vector<ActivityBlock>& blocks, int64_t days,
                                       int64_t now_ms);

// The body of get_local_weekly_insights, given the optional "days" of its arguments. Errors:
// those of db_read_lock and of the exclusion read, "insights_prepare: {}", "insights_query: {}".
Result<WeeklyInsights> insights(const AppHandle& app, std::optional<int64_t> days,
                                const Clock& clock = system_clock());

// The compact JSON object, members in declared order, absent optionals as null.
std::string serialize_weekly_insights(const WeeklyInsights& insights);

}  // namespace vesperly
