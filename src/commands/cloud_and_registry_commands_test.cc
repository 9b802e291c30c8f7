// The sign-in, upload bookkeeping, mapping rule, destination, evidence, merge and promotion
// commands as the interface reaches them, against a fresh store and the simulated keychain.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/invoke.h"
#include "base/clock.h"
#include "store/database.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using nlohmann::json;

class CloudAndRegistry : public ::testing::Test {
 protected:
  std::string call(const std::string& name, const std::string& args = "{}") {
    Result<std::string> r = invoke_command_and_wait(app_, InvokeCall{name, args, "main"});
    return r.ok() ? r.value() : "error: " + r.error();
  }
  json call_json(const std::string& name, const json& args = json::object()) {
    const std::string text = call(name, args.dump());
    EXPECT_TRUE(json::accept(text)) << text;
    return json::accept(text) ? json::parse(text) : json();
  }
  void exec(const std::string& sql) { test::exec_sql(app_, sql); }
  size_t security_runs() { return home_.calls_of("security").size(); }

  test::TempHome home_;
  AppHandle app_;
  // The commands start runtime threads; they end with the test, before its home is removed.
  RuntimeStopGuard stop_app_{app_};
};

TEST_F(CloudAndRegistry, a_token_set_is_served_from_the_cache_and_cleared) {
  ASSERT_EQ(call("init_database"), "true");
  ASSERT_EQ(call("set_auth_token", R"({"token":"tok-1"})"), "true");
  const size_t runs = security_runs();
  EXPECT_EQ(call("get_auth_token"), "\"tok-1\"");
  EXPECT_EQ(call("get_auth_header"), "\"Bearer tok-1\"");
  EXPECT_EQ(security_runs(), runs);

  EXPECT_EQ(call("clear_auth_token"), "true");
  EXPECT_EQ(call("get_auth_token"), "null");
  EXPECT_EQ(call("get_auth_header"), "null");
  // No item at all is no failure.
  EXPECT_EQ(call("clear_auth_token"), "true");
}

TEST_F(CloudAndRegistry, a_delete_that_leaves_the_item_fails_the_clear) {
  ASSERT_EQ(call("init_database"), "true");
  ASSERT_EQ(call("set_auth_token", R"({"token":"tok-2"})"), "true");
  home_.set_faults(
      {{"security",
        {{"match", "delete-generic-password"}, {"stdout", "password has been deleted.\n"}}}});
  EXPECT_EQ(call("clear_auth_token"), "error: clear_auth_token: token still present after delete");
}

TEST_F(CloudAndRegistry, pending_blocks_page_past_excluded_ones_and_sync_logs_keep_eight) {
  std::string sql = "BEGIN;";
  for (int i = 0; i < 4; ++i) {
    sql += fmt::format(
        "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, app_name, capture_level, created_at_ms) "
        "VALUES('p{}', {}, {}, 1, 'app', '{}', 'deep_context', 1);",
        i, 1000 + i, 2000 + i, i < 2 ? "Secret" : "Editor");
  }
  exec(sql + "COMMIT; UPDATE local_settings SET value = '[\"secret\"]' WHERE key = 'excludedApps'");
  EXPECT_EQ(call_json("get_pending_activity_blocks", {{"args", {{"limit", 0}}}}).size(), 1u);
  const json oldest = call_json("get_pending_activity_blocks", {{"args", {{"limit", 1}}}});
  ASSERT_EQ(oldest.size(), 1u);
  EXPECT_EQ(oldest[0]["localBlockId"], "p2");
  EXPECT_EQ(call_json("get_agent_bootstrap")["pendingBlocks"], 2);

  EXPECT_EQ(
      call("mark_blocks_synced", R"({"args":{"localBlockIds":["p2","nope"],"syncedAtMs":5}})"),
      "true");
  EXPECT_EQ(call("mark_blocks_synced", R"({"args":{"localBlockIds":[]}})"), "true");
  EXPECT_EQ(call_json("get_pending_activity_blocks", {{"args", json::object()}})[0]["localBlockId"],
            "p3");

  ASSERT_EQ(call("record_sync_log", R"({"args":{"success":false,"count":-1,"message":"m0"}})"),
            "true");
  // Eight more, each a millisecond later than the one before (their order is by creation time).
  std::string logs_sql = "BEGIN;";
  for (int i = 1; i < 9; ++i) {
    logs_sql += fmt::format(
        "INSERT INTO sync_logs(created_at_ms, success, count, message) "
        "SELECT MAX(created_at_ms) + 1, {}, {}, 'm{}' FROM sync_logs;",
        i % 2, i - 1, i);
  }
  exec(logs_sql + "COMMIT;");
  const json logs = call_json("get_agent_bootstrap")["syncLogs"];
  ASSERT_EQ(logs.size(), 8u);
  EXPECT_EQ(logs[0]["message"], "m8");
  EXPECT_EQ(logs[7]["message"], "m1");
  EXPECT_EQ(logs[7]["count"], 0);
}

TEST_F(CloudAndRegistry, rules_list_manual_first_and_a_sync_replaces_learned_rules_only) {
  const json manual = call_json("upsert_local_mapping_rule", {{"input",
                                                               {{"label", "Code"},
                                                                {"matchType", "app_equals"},
                                                                {"pattern", "Code"},
                                                                {"targetCategory", "dev"},
                                                                {"confidenceScore", 1}}}});
  EXPECT_EQ(manual["label"], "Code");
  EXPECT_EQ(manual["confidenceScore"], 1.0);
  EXPECT_EQ(manual["isActive"], true);
  EXPECT_TRUE(manual["updatedAt"].is_string());
  const json learned_rule = {
      {"label", "L"}, {"source", "learned"}, {"matchType", "title_contains"}, {"pattern", "x"}};
  ASSERT_EQ(call("sync_local_learned_mapping_rules",
                 json{{"rules", {learned_rule, learned_rule, learned_rule}}}.dump()),
            "true");
  json listed = call_json("list_local_mapping_rules");
  ASSERT_EQ(listed.size(), 4u) << listed.dump();
  EXPECT_EQ(listed[0]["id"], manual["id"]);
  ASSERT_EQ(call("sync_local_learned_mapping_rules", R"({"rules":[]})"), "true");
  listed = call_json("list_local_mapping_rules");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], manual["id"]);
  EXPECT_EQ(call("delete_local_mapping_rule", json{{"id", manual["id"]}}.dump()), "true");
  EXPECT_EQ(call("delete_local_mapping_rule", R"({"id":"gone"})"), "true");
  EXPECT_EQ(call("list_local_mapping_rules"), "[]");
}

TEST_F(CloudAndRegistry, aliases_match_whole_elements_byte_for_byte) {
  ASSERT_EQ(call("register_alias", R"({"rawKey":"axb","canonicalKey":"project-a"})"), "null");
  ASSERT_EQ(call("register_alias", R"({"rawKey":"long-alias-name","canonicalKey":"project-b"})"),
            "null");
  EXPECT_EQ(call("resolve_canonical", R"({"rawKey":"axb"})"), "\"project-a\"");
  EXPECT_EQ(call("resolve_canonical", R"({"rawKey":"a_b"})"), "null");
  EXPECT_EQ(call("resolve_canonical", R"({"rawKey":"AXB"})"), "null");
  EXPECT_EQ(call("resolve_canonical", R"({"rawKey":"a%"})"), "null");
  EXPECT_EQ(call("resolve_canonical", R"({"rawKey":"project-b"})"), "\"project-b\"");
  // A raw key that is only part of another entry's alias folds nothing and deletes nothing.
  ASSERT_EQ(call("register_alias", R"({"rawKey":"alias","canonicalKey":"project-c"})"), "null");
  EXPECT_EQ(call_json("get_destination_registry").size(), 3u);
  // The registry fold: project-b and its aliases move into project-a.
  ASSERT_EQ(
      call("register_alias", R"({"rawKey":"project-b","canonicalKey":"project-a","label":"A"})"),
      "null");
  const json registry = call_json("get_destination_registry");
  ASSERT_EQ(registry.size(), 2u);
  EXPECT_EQ(call("resolve_canonical", R"({"rawKey":"long-alias-name"})"), "\"project-a\"");
}

TEST_F(CloudAndRegistry, evidence_is_recorded_queried_and_pruned_to_the_limit) {
  for (int i = 0; i < 502; ++i) {
    ASSERT_EQ(call("record_evidence", json{{"contextKey", fmt::format("ctx{:03}", i)},
                                           {"destinationKey", "dest"},
                                           {"minutes", 2},
                                           {"source", "capture"}}
                                          .dump()),
              "null");
  }
  ASSERT_EQ(
      call("record_evidence",
           R"({"contextKey":"ctx501","destinationKey":"dest","minutes":1.5,"source":"bridge"})"),
      "null");
  const json edges = call_json("query_evidence", {{"contextKey", "ctx501"}});
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0]["occurrences"], 2);
  EXPECT_EQ(edges[0]["totalMinutes"], 3.5);
  EXPECT_EQ(edges[0]["sources"], json::array({"capture", "bridge"}));
  EXPECT_EQ(call("prune_evidence_graph", R"({"maxContexts":500})"), "2");
  EXPECT_EQ(call("prune_evidence_graph"), "0");
}

TEST_F(CloudAndRegistry, merges_are_logged_reverted_and_an_unknown_id_refused) {
  const std::string id = call(
      "log_merge",
      R"({"sourceKey":"s","targetKey":"t","targetLabel":"T","confidence":0.9,"reason":"exact_normalized","tier":"auto"})");
  ASSERT_EQ(id, "1");
  const json log = call_json("get_merge_log");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["sourceKey"], "s");
  EXPECT_EQ(call("revert_merge", R"({"mergeId":1})"), "null");
  EXPECT_EQ(call("get_merge_log"), "[]");
  EXPECT_EQ(call("revert_merge", R"({"mergeId":99})").rfind("error: ", 0), 0u);
  EXPECT_EQ(call("log_merge", R"({"sourceKey":"s","targetKey":"t"})"),
            "error: invalid args `targetLabel` for command `log_merge`: command log_merge missing "
            "required key targetLabel");
}

TEST_F(CloudAndRegistry, merge_suggestions_cap_at_twenty_pairs) {
  std::string sql = "BEGIN;";
  for (int i = 0; i < 30; ++i) {
    sql += fmt::format(
        "INSERT INTO evidence_graph(context_key, destination_key, occurrences, total_minutes, "
        "first_seen_ms, last_seen_ms, days_seen, sources) VALUES('c{}', 'Project-{}', 1, 1, 1, "
        "1, '[]', '[]'), ('d{}', 'project {}', 1, 1, 1, 1, '[]', '[]');",
        i, i, i, i);
  }
  exec(sql + "COMMIT;");
  const json suggestions = call_json("suggest_merges");
  ASSERT_EQ(suggestions.size(), 20u);
  EXPECT_EQ(suggestions[0]["confidence"], 1.0);
  EXPECT_EQ(suggestions[0]["reason"], "exact_normalized");
  // Keys equal once normalised are suggested whatever the threshold.
  EXPECT_EQ(call_json("suggest_merges", {{"minConfidence", 1.01}}).size(), 20u);
}

TEST_F(CloudAndRegistry, a_prefix_pair_is_suggested_at_0_9_and_not_above) {
  ASSERT_EQ(call("register_alias", R"({"rawKey":"repo:orbit-api","canonicalKey":"orbit"})"),
            "null");
  EXPECT_EQ(
      call("suggest_merges"),
      R"([{"confidence":0.9,"fromKey":"orbit","reason":"prefix_overlap","toKey":"repo:orbit-api"}])");
  EXPECT_EQ(call("suggest_merges", R"({"minConfidence":0.9})"), call("suggest_merges"));
  EXPECT_EQ(call("suggest_merges", R"({"minConfidence":0.95})"), "[]");
}

TEST_F(CloudAndRegistry, a_worked_context_is_promoted_with_its_exact_row) {
  exec(
      "INSERT INTO evidence_graph(context_key, destination_key, occurrences, total_minutes, "
      "first_seen_ms, last_seen_ms, days_seen, sources) VALUES"
      "('repo:orbit', 'orbit-api', 6, 40.0, 1, 2, '[\"2024-01-01\",\"2024-01-02\"]', '[]'),"
      "('repo:orbit', 'misc', 1, 2.0, 1, 2, '[\"2024-01-01\"]', '[]')");
  const json promoted = call_json("evaluate_promotions");
  ASSERT_EQ(promoted.size(), 1u) << promoted.dump();
  // The second edge falls below five occurrences before dominance is taken: 100 %.
  EXPECT_EQ(promoted[0].dump(),
            R"({"confidenceScore":1.0,"contextKey":"repo:orbit","destinationKey":"orbit-api",)"
            R"("destinationLabel":"orbit-api","distinctDays":2,"fromState":"unknown",)"
            R"("occurrences":6,"reason":"6 occurrences across 2 days, 40 min, dominance 100%",)"
            R"("toState":"learned","totalMinutes":40.0})");
  EXPECT_EQ(call_json("evaluate_promotions", {{"config", {{"minOccurrences", 7}}}}).size(), 0u);
}

}  // namespace
}  // namespace vesperly
