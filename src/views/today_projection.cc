#include "views/today_projection.h"

#include <algorithm>
#include <cstdio>
#include <limits>


#include "activity/column_values.h"
#include "activity/saturating_math.h"
#include "store/database.h"
#include "base/json_text.h"
#include "base/local_day.h"
#include "events/dom_events.h"
#include "views/home_summary.h"

namespace vesperly {
namespace {

constexpr int64_t kMinuteMs = 60'000;
constexpr size_t kTopWorkspaces = 10;

// The day's rows; local_block_id last, so the rebuild knows which blocks it has counted.
constexpr std::string_view kRebuildSql =
    "SELECT app_name, duration_minutes, source_type, target_category, workflow_class, "
    "meeting_overlay_json, started_at_ms, local_block_id FROM activity_blocks_local "
    "WHERE started_at_ms >= ?1 ORDER BY started_at_ms ASC";

using Interval = std::pair<int64_t, int64_t>;

// Stored durations may be anything (blocks also arrive from the browser): the end saturates.
Interval interval_of(int64_t started_at_ms, int64_t duration_minutes) {
  return {started_at_ms, saturating_add(started_at_ms, saturating_mul(duration_minutes, kMinuteMs))};
}

// Minutes covered by the intervals, overlapping and touching time counted once, not rounded.
double union_minutes(std::vector<Interval> intervals) {
  if (intervals.empty()) return 0.0;
  std::stable_sort(intervals.begin(), intervals.end(),
                   [](const Interval& a, const Interval& b) { return a.first < b.first; });
  // 128 bits: the runs of corrupt rows may together span more than int64 holds.
  __int128 total_ms = 0;
  int64_t run_start = intervals[0].first;
  int64_t run_end = intervals[0].second;
  for (size_t i = 1; i < intervals.size(); ++i) {
    if (intervals[i].first > run_end) {
      total_ms += static_cast<__int128>(run_end) - run_start;
      run_start = intervals[i].first;
      run_end = intervals[i].second;
    } else {
      run_end = std::max(run_end, intervals[i].second);
    }
  }
  total_ms += static_cast<__int128>(run_end) - run_start;
  return static_cast<double>(total_ms) / static_cast<double>(kMinuteMs);
}

uint32_t saturating_increment(uint32_t value) {
  return value == std::numeric_limits<uint32_t>::max() ? value : value + 1;
}

}  // namespace

std::shared_ptr<ProjectionState> projection_state(const AppHandle& app) {
  return app.managed<ProjectionState>();
}

std::string current_local_day_key(const Clock& clock) {
  const int64_t now = clock.now_ms();
  return local_day_key(static_cast<uint64_t>(std::max<int64_t>(now, 0)));
}

Result<ProjectionBlock> read_projection_block(const Statement& stmt, int first) {
  ProjectionBlock block;
  VSP_ASSIGN_OR_RETURN(std::optional<std::string> app, optional_text_column(stmt, first));
  block.app_name = app.value_or("");
  VSP_ASSIGN_OR_RETURN(int64_t minutes, integer_column(stmt, first + 1));
  block.duration_minutes = static_cast<double>(minutes);
  VSP_ASSIGN_OR_RETURN(block.source_type, text_column(stmt, first + 2));
  VSP_ASSIGN_OR_RETURN(block.target_category, optional_text_column(stmt, first + 3));
  VSP_ASSIGN_OR_RETURN(block.workflow_class, optional_text_column(stmt, first + 4));
  VSP_ASSIGN_OR_RETURN(block.meeting_overlay_json, optional_text_column(stmt, first + 5));
  return block;
}

Result<ProjectionCell> compute_projection_from_db(Connection& db, const Clock& clock) {
  const int64_t now = std::max<int64_t>(clock.now_ms(), 0);
  ProjectionCell cell;
  TodayProjection& p = cell.projection;
  p.today = local_day_key(static_cast<uint64_t>(now));
  p.projection_version = 1;
  // A midnight the clocks skip starts the day at its first instant, a repeated one at the earlier.
  const int64_t day_start = local_day_window_at(now).start_ms;

  auto stmt = db.prepare(kRebuildSql);
  if (!stmt.ok()) return Error{"prepare failed: " + stmt.error()};

  std::vector<Interval> all, focus, meeting;
  std::map<std::string, std::vector<Interval>> by_category;
  std::string previous_app;
  if (stmt->bind_int64(1, day_start).ok()) {
    for (;;) {
      auto stepped = stmt->step();
      if (!stepped.ok()) {
        std::fprintf(stderr, "[projection] rebuild_from_db: query failed: %s\n",
                     stepped.error().c_str());
        break;
      }
      if (!*stepped) break;
      auto block = read_projection_block(*stmt, 0);
      auto started = integer_column(*stmt, 6);
      auto block_id = text_column(*stmt, 7);
      if (!block.ok() || !started.ok() || !block_id.ok()) continue;
      auto raw_minutes = integer_column(*stmt, 1);
      const Interval span = interval_of(*started, raw_minutes.value_or(0));
      all.push_back(span);
      p.today_blocks_count = saturating_increment(p.today_blocks_count);
      if (block->duration_minutes > p.today_longest_block_minutes) {
        p.today_longest_block_minutes = block->duration_minutes;
        p.today_longest_block_app = block->app_name;
      }
      const std::string category =
          effective_category_from_parts(block->target_category, block->workflow_class);
      by_category[category].push_back(span);
      if (category == "deep_work") focus.push_back(span);
      if (is_meeting_source(block->source_type, block->meeting_overlay_json)) {
        meeting.push_back(span);
      }
      if (block->app_name != previous_app && !previous_app.empty()) {
        p.today_context_switches = saturating_increment(p.today_context_switches);
      }
      previous_app = block->app_name;
      cell.counted_block_ids.insert(std::move(*block_id));
    }
  }
  p.today_active_minutes = union_minutes(std::move(all));
  p.today_focus_minutes = union_minutes(std::move(focus));
  p.today_meeting_minutes = union_minutes(std::move(meeting));
  for (auto& [category, intervals] : by_category) {
    const double minutes = union_minutes(std::move(intervals));
    if (minutes > 0.0) p.today_workflow_mix[category] = minutes;
  }
  p.last_app_name = previous_app;
  compute_top_workspaces(p);
  return cell;
}

void rebuild_from_db(const AppHandle& app, const Clock& clock) {
  bool locked = false;
  const Status rebuilt = with_db_writer(app, [&](Connection& db) -> Status {
    locked = true;
    auto built = compute_projection_from_db(db, clock);
    if (!built.ok()) return Error{std::move(built).error()};
    const uint32_t blocks = built->projection.today_blocks_count;
    const double active = built->projection.today_active_minutes;
    {
      auto cell = projection_state(app)->cell.write("projection write");
      if (!cell.ok()) return Error{cell.error()};
      **cell = std::move(*built);
    }
    std::fprintf(stderr, "[projection] rebuilt from DB: %u blocks, %.1f active minutes\n",
                 blocks, active);
    return Ok();
  });
  if (!rebuilt.ok()) {
    std::fprintf(stderr,
                 locked ? "[projection] rebuild_from_db: %s\n"
                        : "[projection] rebuild_from_db: DB unavailable: %s\n",
                 rebuilt.error().c_str());
  }
}

void fold_flushed_block(const ProjectionBlock& block, TodayProjection& p) {
  const double d = block.duration_minutes;
  p.today_active_minutes += d;
  p.today_blocks_count = saturating_increment(p.today_blocks_count);
  if (d > p.today_longest_block_minutes) {
    p.today_longest_block_minutes = d;
    p.today_longest_block_app = block.app_name;
  }
  const std::string category =
      effective_category_from_parts(block.target_category, block.workflow_class);
  p.today_workflow_mix[category] += d;
  if (category == "deep_work") p.today_focus_minutes += d;
  if (is_meeting_source(block.source_type, block.meeting_overlay_json)) {
    p.today_meeting_minutes += d;
  }
  if (!block.app_name.empty()) {
    if (!p.last_app_name.empty() && p.last_app_name != block.app_name) {
      p.today_context_switches = saturating_increment(p.today_context_switches);
    }
    p.last_app_name = block.app_name;
  }
  if (p.last_updated_revision != std::numeric_limits<uint64_t>::max()) ++p.last_updated_revision;
  compute_top_workspaces(p);
}

FoldOutcome fold_block_once(const std::string& block_id, const ProjectionBlock& block,
                            ProjectionCell& cell) {
  if (!cell.counted_block_ids.insert(block_id).second) return FoldOutcome::kAlreadyCounted;
  fold_flushed_block(block, cell.projection);
  return FoldOutcome::kFolded;
}

void compute_top_workspaces(TodayProjection& p) {
  std::vector<std::pair<std::string, double>> entries(p.today_workflow_mix.begin(),
                                                      p.today_workflow_mix.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (entries.size() > kTopWorkspaces) entries.resize(kTopWorkspaces);
  p.today_top_workspaces = std::move(entries);
}

TodayProjection projection_snapshot(const AppHandle& app) {
  auto cell = projection_state(app)->cell.read("projection read");
  if (!cell.ok()) return TodayProjection{};
  return (*cell)->projection;
}

std::string serialize_today_projection(const TodayProjection& p) {
  JsonObjectWriter mix;
  for (const auto& [category, minutes] : p.today_workflow_mix) mix.add_number(category, minutes);
  std::vector<std::string> top;
  top.reserve(p.today_top_workspaces.size());
  for (const auto& [category, minutes] : p.today_top_workspaces) {
    std::string pair = "[" + json_string_text(category) + ",";
    append_json_number(minutes, pair);
    top.push_back(pair + "]");
  }
  return JsonObjectWriter()
      .add_number("todayActiveMinutes", p.today_active_minutes)
      .add_number("todayFocusMinutes", p.today_focus_minutes)
      .add_number("todayMeetingMinutes", p.today_meeting_minutes)
      .add("todayContextSwitches", p.today_context_switches)
      .add_number("todayLongestBlockMinutes", p.today_longest_block_minutes)
      .add("todayLongestBlockApp", p.today_longest_block_app)
      .add_raw("todayWorkflowMix", mix.text())
      .add_raw("todayTopWorkspaces", json_array_text(top))
      .add("todayBlocksCount", p.today_blocks_count)
      .add("lastUpdatedRevision", p.last_updated_revision)
      .add("projectionVersion", p.projection_version)
      .add("today", p.today)
      .text();
}

void emit_projection_updated(const AppHandle& app) {
  const std::string detail = serialize_today_projection(projection_snapshot(app));
  evaluate_in_every_window(app, dom_event_script_with_detail_text(kProjectionUpdatedEvent, detail));
}

std::string get_projection_state(const AppHandle& app) {
  return serialize_today_projection(projection_snapshot(app));
}

}  // namespace vesperly
