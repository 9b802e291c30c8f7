// The command bodies as the interface reaches them: through invoke_command, against a fresh
// store in a temporary home.
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/clock.h"
#include "bridge/extension_state.h"
#include "capture/segment/open_segment.h"
#include "commands/invoke.h"
#include "commands/runtime_commands.h"
#include "store/database.h"
#include "testing/command_bodies_test_support.h"
#include "testing/fake_clock.h"
#include "testing/metadata_json.h"
#include "testing/parsed_json.h"
#include "testing/scoped_time_zone.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using nlohmann::json;

using test::CommandBodies;

TEST(ExtensionStatus, reads_not_connected_and_a_contact_90000_ms_old_as_gone) {
  AppHandle app;
  ExtensionState state;
  test::FakeClock clock(1'000'000);
  EXPECT_EQ(extension_status_text(state, clock),
            R"({"connected":false,"lastSeenMs":0,"transportMode":"not_connected"})");
  record_bridge_transport(app, state, "http", clock);
  clock.advance_ms(89'999);
  EXPECT_EQ(extension_status_text(state, clock),
            R"({"connected":true,"lastSeenMs":1000000,"transportMode":"http"})");
  clock.advance_ms(1);
  EXPECT_EQ(extension_status_text(state, clock),
            R"({"connected":false,"lastSeenMs":1000000,"transportMode":"http"})");
}

TEST(MainWindowRoute, allows_the_known_routes_and_their_sub_paths_only) {
  for (const char* route : {"/", "/settings", "/coach/today", "/agent", "/analytics/"}) {
    EXPECT_TRUE(main_window_route_allowed(route)) << route;
  }
  for (const char* route :
       {"", "//", "/settingsx", "/Settings", "javascript:alert(1)", "#/coach"}) {
    EXPECT_FALSE(main_window_route_allowed(route)) << route;
  }
}

TEST_F(CommandBodies, window_commands_need_the_shell) {
  EXPECT_EQ(call("get_window_label"), "\"main\"");
  EXPECT_EQ(call("open_main_window"), "error: shell not available: open_main_window");
  EXPECT_EQ(call("hide_current_window"), "error: shell not available: hide_current_window");
  EXPECT_EQ(call("set_tray_state", R"({"input":{"visualState":"on","summary":"s"}})"),
            "error: invalid args `input` for command `set_tray_state`: missing field "
            "`toggleTrackingLabel`");
}

TEST_F(CommandBodies, stopping_maps_the_reason_and_flushes_only_with_one) {
  ASSERT_EQ(call("init_database"), "true");
  open_segment(1'000, 2'000);
  EXPECT_EQ(call_json("stop_capture_supervisor")["pausedReason"], "stopped");
  EXPECT_TRUE(segment_open());
  EXPECT_EQ(call_json("stop_capture_supervisor", R"({"args":{}})")["pausedReason"], "stopped");
  EXPECT_TRUE(segment_open());
  EXPECT_EQ(call_json("stop_capture_supervisor", R"({"args":{"reason":"ERROR"}})")["pausedReason"],
            "stopped");
  EXPECT_FALSE(segment_open());
  open_segment(3'000, 4'000);
  EXPECT_EQ(call_json("stop_capture_supervisor", R"({"args":{"reason":"error"}})")["pausedReason"],
            "error");
  EXPECT_FALSE(segment_open());
}

TEST_F(CommandBodies, flushing_twice_answers_true_then_false) {
  ASSERT_EQ(call("init_database"), "true");
  open_segment(1'000, 2'000);
  EXPECT_EQ(call("flush_active_segment", R"({"args":{"reason":"manual"}})"), "true");
  EXPECT_EQ(call("flush_active_segment", R"({"args":{"reason":"manual"}})"), "false");
  EXPECT_EQ(call("checkpoint_active_segment"), "false");
  EXPECT_EQ(
      call("flush_active_segment", R"({"args":{}})"),
      "error: invalid args `args` for command `flush_active_segment`: missing field `reason`");
}

TEST_F(CommandBodies, settings_keep_64_excluded_apps_and_store_full_as_deep_context) {
  std::vector<std::string> apps;
  for (int i = 0; i < 70; ++i) apps.push_back(fmt::format(" App{} ", i));
  const json input = {{"input",
                       {{"trackingEnabled", false},
                        {"captureLevel", "full"},
                        {"excludedApps", apps},
                        {"excludedDomains", {"https://WWW.Example.com:443/x", ""}}}}};
  const json bootstrap = call_json("update_capture_settings", input.dump());
  EXPECT_EQ(bootstrap["trackingEnabled"], false);
  EXPECT_EQ(bootstrap["captureLevel"], "deep_context");
  EXPECT_EQ(bootstrap["excludedApps"].size(), 64u);
  EXPECT_EQ(bootstrap["excludedApps"][0], "App0");
  EXPECT_EQ(bootstrap["excludedDomains"], json::array({"example.com"}));
  EXPECT_EQ(setting("captureLevel"), "deep_context");
  EXPECT_EQ(test::parsed_json(setting("excludedApps")).size(), 64u);
  EXPECT_EQ(call_json("get_capture_supervisor_status")["pausedReason"], "tracking_disabled");
}

TEST_F(CommandBodies, listings_drop_excluded_rows_and_only_the_local_one_adds_the_live_block) {
  const int64_t now = system_clock().now_ms();
  block("b1", now - 600'000, "Editor");
  block("b2", now - 500'000, "SLACK");
  block("b3", now - 400'000, "Browser", "docs.secret.example");
  block("b4", now - 300'000, "Browser", "notsecret.example");
  exec(
      "UPDATE local_settings SET value = '[\"slack\"]' WHERE key = 'excludedApps';"
      "UPDATE local_settings SET value = '[\"secret.example\"]' WHERE key = 'excludedDomains';");
  open_segment(now - 200'000, now - 100'000);
  const std::string range =
      fmt::format(R"({{"args":{{"startMs":{},"endMs":{}}}}})", now - 700'000, now);
  EXPECT_EQ(ids(call_json("list_activity_blocks", range)), (std::vector<std::string>{"b1", "b4"}));
  const std::vector<std::string> local = ids(call_json("list_local_activity_blocks", range));
  ASSERT_EQ(local.size(), 3u);
  EXPECT_EQ(local[2].rfind("open_", 0), 0u);
  // A range that ends before the live block began leaves it out.
  const std::string before = fmt::format(R"({{"args":[{},{}]}})", now - 700'000, now - 250'000);
  EXPECT_EQ(ids(call_json("list_local_activity_blocks", before)),
            (std::vector<std::string>{"b1", "b4"}));
  EXPECT_EQ(ids(call_json("get_pending_activity_blocks", R"({"args":{}})")),
            (std::vector<std::string>{"b1", "b4"}));
}

TEST_F(CommandBodies, a_row_with_unreadable_text_is_skipped_and_the_reply_stays_valid) {
  const int64_t now = system_clock().now_ms();
  block("good", now - 120'000, "Editor");
  block("bad", now - 60'000, "Editor");
  exec(
      "UPDATE activity_blocks_local SET title = CAST(X'616263FF' AS TEXT) WHERE local_block_id = "
      "'bad'");
  const std::string range = fmt::format(R"({{"args":[{},{}]}})", now - 200'000, now);
  EXPECT_EQ(ids(call_json("list_activity_blocks", range)), std::vector<std::string>{"good"});
}

TEST_F(CommandBodies, the_review_queue_caps_at_50_before_dropping_excluded_rows) {
  const int64_t now = system_clock().now_ms();
  std::string sql = "BEGIN;";
  for (int i = 0; i < 60; ++i) {
    // The five newest of the first fifty belong to an excluded application.
    const std::string app = i >= 55 ? "Secret" : "Editor";
    sql += fmt::format(
        "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, app_name, capture_level, created_at_ms) "
        "VALUES('q{}', {}, {}, 1, 'app', '{}', 'deep_context', 1);",
        i, now - 3'600'000 + i * 1000, now - 3'600'000 + i * 1000 + 60'000, app);
  }
  exec(sql + "COMMIT;");
  // Two days ago: outside the one-day window that days 0 and -3 give, inside seven days.
  block("old", now - 2 * 86'400'000LL, "Editor");
  exec("UPDATE local_settings SET value = '[\"secret\"]' WHERE key = 'excludedApps'");
  EXPECT_EQ(call_json("list_local_review_queue").size(), 45u);
  // A seven-day window holds the old block too, but the cap still takes the fifty newest.
  EXPECT_EQ(call_json("list_local_review_queue", R"({"args":{"days":30}})").size(), 45u);
}

TEST_F(CommandBodies, the_review_queue_window_is_clamped_to_one_to_seven_days) {
  const int64_t now = system_clock().now_ms();
  block("two_days", now - 2 * 86'400'000LL, "Editor");
  block("ten_days", now - 10 * 86'400'000LL, "Editor");
  EXPECT_EQ(call("list_local_review_queue"), "[]");
  EXPECT_EQ(call("list_local_review_queue", R"({"args":{"days":0}})"), "[]");
  EXPECT_EQ(call("list_local_review_queue", R"({"args":{"days":-3}})"), "[]");
  EXPECT_EQ(ids(call_json("list_local_review_queue", R"({"args":{"days":3}})")),
            std::vector<std::string>{"two_days"});
  EXPECT_EQ(ids(call_json("list_local_review_queue", R"({"args":{"days":30}})")),
            std::vector<std::string>{"two_days"});
}

TEST_F(CommandBodies, the_review_queue_applies_manual_rules_before_learned_ones) {
  const int64_t now = system_clock().now_ms();
  block("r1", now - 60'000, "Editor", "", "Quarterly report");
  exec(
      "INSERT INTO local_mapping_rules(id, label, source, match_type, pattern, target_category, "
      "is_active, created_at_ms, updated_at_ms) VALUES"
      "('m', 'manual', 'manual', 'app_equals', 'editor', 'manual_cat', 1, 1, 1),"
      "('l', 'learned', 'learned', 'title_contains', 'REPORT', 'learned_cat', 1, 1, 99)");
  EXPECT_EQ(call("list_local_review_queue"), "[]");
  auto db = db_read_lock(app_);
  ASSERT_TRUE(db.ok());
  auto stmt = (*db)->prepare("SELECT target_category FROM activity_blocks_local");
  ASSERT_TRUE(stmt.ok());
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->column_text(0), "manual_cat");
}

TEST_F(CommandBodies, reprocessing_refuses_unreal_days_and_skipped_midnights) {
  EXPECT_EQ(call("reprocess_day", R"({"day":"2023-02-30"})")
                .rfind("error: invalid day '2023-02-30': ", 0),
            0u);
  EXPECT_EQ(call("reprocess_range", R"({"startDay":"2023-01-01","endDay":"2023-13-01"})")
                .rfind("error: invalid end_day '2023-13-01': ", 0),
            0u);
  test::ScopedTimeZone zone("America/Sao_Paulo");
  // Clocks there went from 00:00 to 01:00 on 4 November 2018.
  EXPECT_EQ(call("reprocess_day", R"({"day":"2018-11-04"})"), "error: tz error");
}

TEST_F(CommandBodies, two_reprocessing_calls_at_once_each_get_their_answer) {
  const int64_t now = system_clock().now_ms();
  block("c1", now - 60'000, "Editor");
  std::promise<Result<std::string>> first, second;
  invoke_command(app_, InvokeCall{"reprocess_day", R"({"day":"2020-01-01"})", "main"},
                 [&](Result<std::string> r) { first.set_value(std::move(r)); });
  invoke_command(app_, InvokeCall{"reprocess_day", R"({"day":"2020-13-01"})", "main"},
                 [&](Result<std::string> r) { second.set_value(std::move(r)); });
  const Result<std::string> a = first.get_future().get();
  const Result<std::string> b = second.get_future().get();
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(test::parsed_json(a.value())["blocksProcessed"], 0);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().rfind("invalid day '2020-13-01': ", 0), 0u);
}

TEST_F(CommandBodies, a_range_of_centuries_reprocesses_only_the_stored_days) {
  const int64_t now = system_clock().now_ms();
  block("x1", now - 60'000, "Editor");
  block("x2", now - 30'000, "Zoom", "", "Weekly sync");
  const json report =
      call_json("reprocess_range", R"({"startDay":"0001-01-01","endDay":"9999-12-31"})");
  EXPECT_EQ(report["blocksProcessed"], 2);
  const json empty =
      call_json("reprocess_range", R"({"startDay":"2001-01-01","endDay":"2001-01-02"})");
  EXPECT_EQ(empty["blocksProcessed"], 0);
  EXPECT_EQ(call_json("reprocess_range",
                      R"({"startDay":"2024-02-02","endDay":"2024-02-01"})")["workflowClassChanged"],
            0);
}

TEST_F(CommandBodies, a_link_update_with_only_its_key_clears_name_and_link) {
  const int64_t now = system_clock().now_ms();
  block("w1", now - 60'000, "Editor", "", "main.cc");
  const std::string range = fmt::format(R"({{"args":[{},{}]}})", now - 120'000, now);
  const json listed = call_json("list_local_workstreams", range);
  ASSERT_EQ(listed.size(), 1u);
  const std::string key = listed[0]["key"];
  EXPECT_EQ(listed[0]["nameSource"], nullptr);
  EXPECT_EQ(listed[0]["linkedProject"], nullptr);
  ASSERT_EQ(call("update_local_workstream_link",
                 json{{"input", {{"key", key}, {"customName", "Mine"}, {"linkedProjectId", "p1"}}}}
                     .dump()),
            "true");
  json named = call_json("list_local_workstreams", range)[0];
  EXPECT_EQ(named["name"], "Mine");
  EXPECT_EQ(named["nameSource"], "manual");
  EXPECT_EQ(named["linkedProjectId"], "p1");
  ASSERT_EQ(call("update_local_workstream_link", json{{"input", {{"key", key}}}}.dump()), "true");
  json cleared = call_json("list_local_workstreams", range)[0];
  EXPECT_EQ(cleared["nameSource"], nullptr);
  EXPECT_EQ(cleared["linkedProjectId"], nullptr);
  EXPECT_EQ(call("update_local_workstream_link", R"({"input":{"customName":"x"}})"),
            "error: invalid args `input` for command `update_local_workstream_link`: missing "
            "field `key`");
}

TEST_F(CommandBodies, the_home_summary_answers_its_record) {
  const json summary = call_json("get_local_home_summary");
  ASSERT_TRUE(summary.is_object());
  EXPECT_TRUE(summary.contains("metrics"));
  EXPECT_EQ(call("get_device_gaps", R"({"sinceMs":0})"), "[]");
  EXPECT_EQ(call("compress_pending_samples"), "0");
}

}  // namespace
}  // namespace vesperly
