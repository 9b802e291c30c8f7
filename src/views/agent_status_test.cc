#include "views/agent_status.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/auth_token.h"
#include "bridge/extension_state.h"
#include "capture/segment/open_segment.h"
#include "platform/process_args.h"
#include "store/database.h"
#include "store/settings.h"
#include "testing/fake_clock.h"
#include "testing/scoped_env.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using nlohmann::json;

constexpr const char* kAccessibilityNote =
    "Frontmost app detection unavailable. Grant Accessibility access.";
constexpr const char* kInputNote =
    "Native input monitoring unavailable. Grant Input Monitoring if you want richer desktop "
    "interaction signatures.";
constexpr const char* kBrowserNote =
    "Browser metadata unavailable. Install the extension or grant automation access.";
constexpr const char* kIdleNote = "Idle detection unavailable on this device.";

using test::ScopedEnv;

// A desktop on which every facility works: Code in front, Safari running with a tab.
json working_desktop() {
  return {
      {"processes",
       {{{"pid", 501}, {"name", "Code"}, {"frontmost", true}}, {{"pid", 502}, {"name", "Safari"}}}},
      {"browsers", {{"Safari", {{"url", "https://example.com/a"}, {"title", "A"}}}}},
      {"inputMonitoring", true},
      {"idleSeconds", 5}};
}

class AgentStatusTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ensure_db_connections(app).ok()); }
  void TearDown() override { invalidate_permission_cache(app); }

  void desktop(const json& document) { home.write_file("macsim/desktop.json", document.dump()); }
  void sql(const std::string& statement) {
    auto db = db_write_lock(app);
    ASSERT_TRUE(db.ok()) << db.error();
    auto done = (*db)->exec(statement);
    ASSERT_TRUE(done.ok()) << done.error();
  }
  void setting(const std::string& key, const std::string& value) {
    auto db = db_write_lock(app);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(set_setting_value(**db, key, value).ok());
  }
  void block(const std::string& id, const std::string& app_name, const std::string& domain,
             bool synced) {
    sql("INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, app_name, domain, capture_level, created_at_ms, "
        "synced_at_ms, metadata_json) VALUES('" +
        id + "', 1, 2, 1, 'app', " + (app_name.empty() ? "NULL" : "'" + app_name + "'") + ", " +
        (domain.empty() ? "NULL" : "'" + domain + "'") + ", 'deep_context', 1, " +
        (synced ? "5" : "NULL") + ", '{not json')");
  }
  AgentStatus status() {
    auto read = read_agent_status(app, clock);
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? *read : AgentStatus{};
  }
  size_t osascript_runs() const { return home.calls_of("osascript").size(); }

  test::TempHome home;
  AppHandle app;
  test::FakeClock clock{1'700'000'000'000};
};

TEST_F(AgentStatusTest, writes_nineteen_members_in_order) {
  desktop(working_desktop());
  ScopedEnv host("HOSTNAME", "studio");
  install_agent_shell_probes(app, {[] { return true; }});
  record_process_args({"vesperly-desktop", "--background"});
  setting("deviceId", "dev-1");
  setting("plan", "pro");
  setting("lastProcessStartedAtMs", "123");
  setting("lastCaptureTickAtMs", "456");
  setting("lastRecoveryReason", "process_restarted_after_unclean_exit");
  block("b1", "Code", "", false);
  sql("INSERT INTO sync_logs(created_at_ms, success, count, message) VALUES(900, 1, 1, 'ok')");
  ASSERT_TRUE(set_auth_token_blocking(app, "tok", clock).ok());

  EXPECT_EQ(serialize_agent_status(status()),
            R"({"deviceId":"dev-1","deviceName":"studio","platform":"macos",)"
            R"("backgroundMode":true,"launchAgentLoaded":true,"trackingEnabled":true,)"
            R"("privateMode":false,"captureLevel":"deep_context",)"
            R"("permissions":{"accessibility":true,"browser_automation":true,)"
            R"("native_input_monitoring":true,"idle_detection":true,)"
            R"("browser_context_source":"applescript","browser_context_ready":true,"details":[]},)"
            R"("pendingBlocks":1,"lastSyncAtMs":900,"lastProcessStartedAt":123,)"
            R"("lastProcessStartedAtMs":123,"lastCaptureTickAt":456,"lastCaptureTickAtMs":456,)"
            R"("lastRecoveryReason":"process_restarted_after_unclean_exit",)"
            R"("currentSnapshot":null,"hasStoredAuthToken":true,"plan":"pro"})");
}

TEST_F(AgentStatusTest, every_unavailable_facility_adds_its_note_in_probe_order) {
  desktop(json::object());  // nothing in front, no input monitoring
  home.set_faults({{"osascript", {{"match", "every application process"}, {"exit", 1}}},
                   {"ioreg", {{"match", "IOHIDSystem"}, {"exit", 1}}}});
  AgentPermissions p = status().permissions;
  EXPECT_FALSE(p.accessibility);
  EXPECT_FALSE(p.native_input_monitoring);
  EXPECT_FALSE(p.idle_detection);
  EXPECT_FALSE(p.browser_automation);
  EXPECT_EQ(p.browser_context_source, "none");
  EXPECT_FALSE(p.browser_context_ready);
  EXPECT_EQ(p.details,
            (std::vector<std::string>{kAccessibilityNote, kInputNote, kBrowserNote, kIdleNote}));
}

TEST_F(AgentStatusTest, a_recently_seen_extension_is_the_browser_source_even_with_automation) {
  desktop(working_desktop());
  record_bridge_transport(app, extension_state(app), "http");
  size_t runs = osascript_runs();
  AgentPermissions p = status().permissions;
  EXPECT_EQ(p.browser_context_source, "extension");
  EXPECT_TRUE(p.browser_context_ready);
  EXPECT_FALSE(p.browser_automation);
  EXPECT_TRUE(p.details.empty());
  // The front process and the input preflight, then the process list; no browser is scripted.
  EXPECT_EQ(osascript_runs() - runs, 3u);
}

TEST_F(AgentStatusTest, the_probe_is_cached_for_30000_ms_and_probes_again_after_invalidation) {
  desktop(working_desktop());
  status();
  size_t after_first = osascript_runs();
  ASSERT_GT(after_first, 0u);
  clock.advance_ms(10'000);
  desktop(json::object());  // a withdrawn permission is not seen while the cache holds
  EXPECT_TRUE(status().permissions.accessibility);
  clock.advance_ms(19'999);
  status();
  EXPECT_EQ(osascript_runs(), after_first) << "29,999 ms after the probe";
  clock.advance_ms(1);
  EXPECT_FALSE(status().permissions.accessibility) << "30,000 ms: probed again";
  size_t after_second = osascript_runs();
  desktop(working_desktop());
  invalidate_permission_cache(app);
  EXPECT_TRUE(status().permissions.accessibility);
  EXPECT_GT(osascript_runs(), after_second);
}

TEST_F(AgentStatusTest, building_under_the_database_lock_runs_no_system_tool) {
  desktop(working_desktop());
  AgentProbeFacts facts = probe_agent_facts(app, clock);
  size_t calls = home.calls().size();
  auto db = db_read_lock(app);
  ASSERT_TRUE(db.ok());
  invalidate_permission_cache(app);  // even an empty cache is not probed from inside the build
  auto built = build_agent_status(app, **db, facts);
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_EQ(home.calls().size(), calls);
  EXPECT_TRUE(built->permissions.accessibility);
}

TEST_F(AgentStatusTest, device_name_comes_from_hostname_as_it_stands) {
  desktop(working_desktop());
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "Vesperly Desktop"},
      {"", ""},
      {" mac mini ", " mac mini "},
      {"\xff\xfe", "Vesperly Desktop"},
  };
  for (const auto& [hostname, name] : cases) {
    ScopedEnv host("HOSTNAME", hostname);
    EXPECT_EQ(status().device_name, name) << hostname.value_or("(unset)");
  }
}

TEST_F(AgentStatusTest, settings_read_by_their_strict_rules) {
  desktop(working_desktop());
  sql("DELETE FROM local_settings WHERE key IN ('deviceId', 'lastRecoveryReason', 'plan')");
  AgentStatus defaults = status();
  EXPECT_EQ(defaults.device_id, "device_local");
  EXPECT_EQ(defaults.plan, "free");
  EXPECT_EQ(defaults.last_recovery_reason, std::nullopt);

  struct Case {
    std::string tracking;
    bool tracking_read;
    std::string level;
    std::string level_read;
  };
  const std::vector<Case> cases = {{"TRUE", false, "full", "deep_context"},
                                   {"1", true, "bogus", "domain_only"},
                                   {"yes", true, "app_only", "app_only"},
                                   {" true", false, "domain_and_title", "domain_and_title"}};
  for (const Case& c : cases) {
    setting("trackingEnabled", c.tracking);
    setting("captureLevel", c.level);
    AgentStatus s = status();
    EXPECT_EQ(s.tracking_enabled, c.tracking_read) << c.tracking;
    EXPECT_EQ(s.capture_level, c.level_read) << c.level;
  }
  setting("lastProcessStartedAtMs", "soon");
  std::string text = serialize_agent_status(status());
  EXPECT_NE(text.find(R"("lastProcessStartedAt":null,"lastProcessStartedAtMs":null)"),
            std::string::npos);
}

TEST_F(AgentStatusTest, pending_blocks_drop_excluded_apps_and_domains_and_last_sync_is_the_newest) {
  desktop(working_desktop());
  block("slack", "Slack", "", false);
  block("slack-case", " SLACK ", "", false);
  block("video", "Code", "m.youtube.com", false);
  block("code", "Code", "", false);
  block("unnamed", "", "", false);
  block("synced", "Code", "", true);
  EXPECT_EQ(status().pending_blocks, 5);
  setting("excludedApps", R"(["slack"])");
  EXPECT_EQ(status().pending_blocks, 3);
  setting("excludedDomains", R"(["www.youtube.com"])");
  EXPECT_EQ(status().pending_blocks, 2);

  EXPECT_EQ(status().last_sync_at_ms, std::nullopt);
  sql("INSERT INTO sync_logs(created_at_ms, success, count, message) VALUES(700, 0, 1, 'x')");
  EXPECT_EQ(status().last_sync_at_ms, std::nullopt) << "only a failed upload";
  sql("INSERT INTO sync_logs(created_at_ms, success, count, message) VALUES(100, 1, 1, 'a'),"
      "(300, 1, 1, 'b'), (500, 0, 1, 'c')");
  EXPECT_EQ(status().last_sync_at_ms, 300);
}

// A store from before the pending index: the next open adds it, the count it serves is the one
// the rows gave before, and the count reads the index alone instead of the large rows.
TEST_F(AgentStatusTest, a_store_made_before_the_pending_index_gains_it_and_counts_the_same) {
  desktop(working_desktop());
  sql("DROP INDEX idx_blocks_pending_app_domain");
  block("slack", "Slack", "", false);
  block("video", "Code", "m.youtube.com", false);
  block("code", "Code", "", false);
  block("unnamed", "", "", false);
  block("synced", "Code", "", true);
  setting("excludedApps", R"(["slack"])");
  const int64_t before = status().pending_blocks;
  ASSERT_EQ(before, 3);

  auto reopened = db_open(app);
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  auto plan = reopened->prepare(
      "EXPLAIN QUERY PLAN SELECT app_name, domain FROM activity_blocks_local "
      "WHERE synced_at_ms IS NULL");
  ASSERT_TRUE(plan.ok()) << plan.error();
  std::string steps;
  while (plan->step().value_or(false)) steps += plan->column_text(3) + "\n";
  EXPECT_NE(steps.find("COVERING INDEX idx_blocks_pending_app_domain"), std::string::npos) << steps;

  auto rebuilt = build_agent_status(app, *reopened, AgentProbeFacts{});
  ASSERT_TRUE(rebuilt.ok()) << rebuilt.error();
  EXPECT_EQ(rebuilt->pending_blocks, before);
  sql("UPDATE activity_blocks_local SET synced_at_ms = 9 WHERE local_block_id = 'code'");
  EXPECT_EQ(status().pending_blocks, before - 1) << "a synced row leaves the partial index";
}

TEST_F(AgentStatusTest, a_database_failure_is_passed_up_with_its_step) {
  desktop(working_desktop());
  sql("DROP TABLE sync_logs");
  auto read = read_agent_status(app, clock);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().rfind("last_sync prepare: ", 0), 0u) << read.error();
}

TEST_F(AgentStatusTest, the_live_snapshot_is_dropped_for_an_excluded_app) {
  desktop(working_desktop());
  EXPECT_EQ(status().current_snapshot, std::nullopt) << "no open segment";
  OpenSegment segment;
  segment.signature = "sig";
  segment.source_type = "app";
  segment.app_name = "Terminal";
  segment.capture_level = "deep_context";
  segment.last_seen_at_ms = 42;
  **open_segment_slot(app).lock("test") = segment;
  ASSERT_TRUE(status().current_snapshot.has_value());
  EXPECT_EQ(status().current_snapshot->app_name, "Terminal");
  EXPECT_EQ(status().current_snapshot->timestamp_ms, 42);
  setting("excludedApps", R"([" terminal "])");
  EXPECT_EQ(status().current_snapshot, std::nullopt);
}

}  // namespace
}  // namespace vesperly
