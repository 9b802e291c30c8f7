#include "views/home_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesperly {
namespace {

constexpr int64_t kNine = 1'700'038'800'000;  // a 09:00 of some day
constexpr int64_t kHomeMinute = 60'000;

ActivityBlock home_block(int64_t start_offset_min, int64_t minutes, std::string title) {
  ActivityBlock b;
  b.local_block_id = title + std::to_string(start_offset_min);
  b.started_at_ms = kNine + start_offset_min * kHomeMinute;
  b.ended_at_ms = b.started_at_ms + minutes * kHomeMinute;
  b.duration_minutes = minutes;
  b.source_type = "app";
  b.title = std::move(title);
  return b;
}

ActivityBlock deep(int64_t start_offset_min, int64_t minutes, std::string title) {
  ActivityBlock b = home_block(start_offset_min, minutes, std::move(title));
  b.target_category = "deep_work";
  return b;
}

std::string title_label(const ActivityBlock& b) { return b.title.value_or("Recent work"); }

TEST(HomeSummary, an_empty_day) {
  EXPECT_EQ(
      serialize_home_summary(build_home_summary({}, title_label)),
      R"({"subtitle":"Desktop capture is active. Local summaries will populate as you work.",)"
      R"("metrics":{"focusQualityScore":0,"focusQualityDelta":null,"activeTimeMinutes":0,)"
      R"("longestFocusMinutes":0,"longestFocusLabel":"Capture more activity to build local focus history",)"
      R"("interruptionRiskLabel":"Low","interruptionRiskDetail":"Recent local activity looks relatively stable."},)"
      R"("timeBreakdown":[{"label":"Fragmented","minutes":0,"sharePct":0,"color":"#9CA3AF"}],)"
      R"("projectAllocation":[],"projects":[],"topProjectId":null,)"
      R"("todayInsight":{"title":"Desktop capture is live","body":"Vesperly is capturing desktop activity on this device. Cloud sync connects blocks, mappings, and web insights when available."},)"
      R"("nextFocus":{"title":"Mark your next work block","body":"Local capture is live. Connect your desktop session to enrich workstreams and sync them to the web."}})");
}

// 09:00-10:00 and 09:30-10:30 deep work overlap (90 focus minutes, not 120); a meeting that is
// also coordination touches them at 10:30; mail touches the meeting at 11:00: one 140-minute run.
TEST(HomeSummary, a_worked_day_counts_overlapping_time_once) {
  ActivityBlock standup = home_block(90, 30, "Standup");
  standup.source_type = "meeting";
  standup.workflow_class = "workflow_management";
  ActivityBlock mail = home_block(120, 20, "Mail");
  mail.target_project_id = "p1";
  ActivityBlock repo_later = deep(30, 60, "Repo");
  repo_later.workflow_class = "personal_other";  // targetCategory wins
  HomeSummary summary =
      build_home_summary({deep(0, 60, "Repo"), repo_later, standup, mail}, title_label);

  EXPECT_EQ(summary.subtitle, "Local desktop capture from this device");
  EXPECT_EQ(summary.metrics.active_time_minutes, 140);
  EXPECT_EQ(summary.metrics.focus_quality_score, 100);
  EXPECT_EQ(summary.metrics.longest_focus_minutes, 60);
  EXPECT_EQ(summary.metrics.longest_focus_label, "Repo");
  EXPECT_EQ(summary.metrics.interruption_risk_label, "Low");
  EXPECT_EQ(summary.time_breakdown,
            (std::vector<TimeBreakdownEntry>{{"Deep Work", 90, 64, "#10B981"},
                                             {"Meetings", 30, 21, "#60A5FA"},
                                             {"Coordination", 30, 21, "#F59E0B"},
                                             {"Fragmented", 0, 0, "#9CA3AF"}}))
      << "focus + meeting + coordination exceed the active time: fragmented is 0, not -10";
  EXPECT_EQ(summary.project_allocation,
            (std::vector<ProjectAllocationEntry>{{std::nullopt, "Repo", 90, 64, "#6B7280"},
                                                 {std::nullopt, "Standup", 30, 21, "#6B7280"},
                                                 {"p1", "Mail", 20, 14, "#059669"}}));
}

TEST(HomeSummary, score_risk_and_longest_focus_follow_the_day) {
  // 120 active minutes, 10 of them focus: score 50, fragmented 110 > 10: "Watch".
  HomeSummary light =
      build_home_summary({deep(0, 10, "Focus"), home_block(10, 110, "Chat")}, title_label);
  EXPECT_EQ(light.metrics.focus_quality_score, 50);
  EXPECT_EQ(light.metrics.interruption_risk_label, "Watch");
  EXPECT_EQ(light.metrics.interruption_risk_detail,
            "Recent activity is more fragmented than focused.");
  // Fragmented 30 against focus 30 is not "more fragmented".
  EXPECT_EQ(build_home_summary({deep(0, 30, "A"), home_block(30, 30, "B")}, title_label)
                .metrics.interruption_risk_label,
            "Low");
  // Equal stored durations: the later block names the longest stretch.
  EXPECT_EQ(build_home_summary({deep(0, 45, "First"), deep(60, 45, "Second")}, title_label)
                .metrics.longest_focus_label,
            "Second");
}

TEST(HomeSummary, allocation_keeps_six_labels_ties_in_label_order_and_the_latest_project) {
  std::vector<ActivityBlock> blocks;
  const std::vector<std::pair<std::string, int64_t>> labels = {
      {"h", 1}, {"g", 2}, {"f", 3}, {"e", 3}, {"d", 4}, {"c", 5}, {"b", 6}, {"a", 8}};
  int64_t offset = 0;
  for (const auto& [name, minutes] : labels) {
    blocks.push_back(home_block(offset, minutes, name));
    offset += minutes + 1;
  }
  HomeSummary summary = build_home_summary(blocks, title_label);
  std::vector<std::string> order;
  for (const auto& entry : summary.project_allocation) order.push_back(entry.label);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));

  // The latest block of a label decides its project, also when it has none.
  ActivityBlock with_project = home_block(0, 1, "x");
  with_project.target_project_id = "p";
  HomeSummary dropped = build_home_summary({with_project, home_block(10, 1, "x")}, title_label);
  EXPECT_EQ(dropped.project_allocation.at(0).project_id, std::nullopt);
  EXPECT_EQ(dropped.project_allocation.at(0).color, "#6B7280");
  with_project.started_at_ms += 20 * kHomeMinute;
  HomeSummary kept = build_home_summary({home_block(0, 1, "x"), with_project}, title_label);
  EXPECT_EQ(kept.project_allocation.at(0).project_id, "p");
  EXPECT_EQ(kept.project_allocation.at(0).color, "#059669");

  // 1 of 8 minutes is 12.5 %, rounded away from zero.
  HomeSummary eighths = build_home_summary({home_block(0, 1, "one"), home_block(2, 7, "seven")}, title_label);
  EXPECT_EQ(eighths.project_allocation.at(1).share_pct, 13);
}

TEST(CoveredMinutes, runs_join_touching_intervals_and_truncate_each_run) {
  auto seconds_block = [](int64_t start_s) {
    ActivityBlock b;
    b.started_at_ms = kNine + start_s * 1000;
    b.duration_minutes = 1;
    return b;
  };
  auto all = [](const ActivityBlock&) { return true; };
  EXPECT_EQ(covered_minutes({seconds_block(0), seconds_block(30)}, all), 1) << "one 90 s run";
  EXPECT_EQ(
      covered_minutes(
          {seconds_block(0), seconds_block(30), seconds_block(3600), seconds_block(3630)}, all),
      2)
      << "two 90 s runs: truncated per run, not 3 from the total";
  EXPECT_EQ(covered_minutes({home_block(30, 30, "b"), home_block(0, 30, "a")}, all), 60)
      << "touching, and out of order";
  EXPECT_EQ(covered_minutes({home_block(0, 30, "a")}, [](const ActivityBlock&) { return false; }), 0);
}

TEST(BlockPredicates, effective_category_and_meeting_time) {
  ActivityBlock b = home_block(0, 1, "t");
  b.target_category = "Deep Work";
  EXPECT_EQ(effective_category(b), "operational_support");
  b.workflow_class = "not_a_class";
  EXPECT_EQ(effective_category(b), "not_a_class");
  b.target_category = "deep_work";
  EXPECT_EQ(effective_category(b), "deep_work");

  const std::vector<std::pair<std::string, bool>> overlays = {
      {R"({"active":true})", true},
      {R"( {"active":false} )", false},
      {R"({"active":"true"})", false},
      {R"({"active":1})", false},
      {R"({})", false},
      {R"([true])", false},
      {R"({"active":true} x)", false},
      {"not json", false},
  };
  for (const auto& [overlay, meeting] : overlays) {
    ActivityBlock m = home_block(0, 1, "m");
    m.meeting_overlay_json = overlay;
    EXPECT_EQ(is_meeting_block(m), meeting) << overlay;
  }
  ActivityBlock call = home_block(0, 1, "call");
  call.source_type = "meeting";
  call.meeting_overlay_json = R"({"active":false})";
  EXPECT_TRUE(is_meeting_block(call));
  EXPECT_FALSE(is_meeting_block(home_block(0, 1, "plain")));
}

}  // namespace
}  // namespace vesperly
