#include "commands/reply_writer.h"
#include "base/json_text.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vesperly {
namespace {

using nlohmann::ordered_json;

// The member names of a JSON object text, in the order they were written.
std::vector<std::string> member_order(const std::string& text) {
  std::vector<std::string> keys;
  const ordered_json parsed = ordered_json::parse(text);
  for (auto& [key, value] : parsed.items()) keys.push_back(key);
  return keys;
}

TEST(ReplyWriter, numbers_take_their_shortest_form_and_non_finite_ones_are_null) {
  EXPECT_EQ(serialize_command_result(1.0), "1.0");
  EXPECT_EQ(serialize_command_result(0.1), "0.1");
  EXPECT_EQ(serialize_command_result(std::nan("")), "null");
  EXPECT_EQ(serialize_command_result(INFINITY), "null");
  EXPECT_EQ(serialize_command_result(int64_t{-7}), "-7");
  EXPECT_EQ(serialize_command_result(uint64_t{18446744073709551615u}), "18446744073709551615");
  // Confidences are 32-bit: their own shortest form, an integral one keeping ".0".
  ResolvedContext context;
  context.surface.confidence = 1.0f;
  context.activity = ResolvedActivityField{std::nullopt, 0.1f};
  context.source.overall_confidence = std::nanf("");
  ActivityBlock block;
  block.resolved_context = context;
  const std::string text = serialize_command_result(std::vector{block});
  EXPECT_NE(text.find(R"("surface":{"value":"unknown","confidence":1.0})"), std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("activity":{"kind":null,"confidence":0.1})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("overallConfidence":null)"), std::string::npos) << text;
}

TEST(ReplyWriter, texts_are_escaped_as_json_and_invalid_utf8_replaced) {
  EXPECT_EQ(serialize_command_result(std::string("q\"b\\t\tn\nc\x1f/\u00e9\u2028\u2029")),
            "\"q\\\"b\\\\t\\tn\\nc\\u001f/\u00e9\u2028\u2029\"");
  EXPECT_EQ(serialize_command_result(std::string("a\xff"
                                                 "b")),
            "\"a\xef\xbf\xbd"
            "b\"");
  ActivityBlock block;
  block.title = std::string("bad \xc3 byte");
  EXPECT_NE(
      serialize_command_result(std::vector{block}).find("\"title\":\"bad \xef\xbf\xbd byte\""),
      std::string::npos);
  EXPECT_EQ(serialize_command_result(std::optional<std::string>{}), "null");
  EXPECT_EQ(serialize_command_result(std::monostate{}), "null");
}

TEST(ReplyWriter, generic_rows_are_written_with_sorted_members) {
  nlohmann::json row;
  row["reason"] = "prefix_overlap";
  row["confidence"] = 0.85;
  row["fromKey"] = "a";
  row["toKey"] = "b";
  const JsonRows rows{{json_text(row), json_text(nlohmann::json::object())}};
  EXPECT_EQ(serialize_command_result(rows),
            R"([{"confidence":0.85,"fromKey":"a","reason":"prefix_overlap","toKey":"b"},{}])");
  EXPECT_EQ(serialize_command_result(JsonRows{}), "[]");
  EXPECT_EQ(serialize_command_result(std::vector<ActivityBlock>{}), "[]");
}

TEST(ReplyWriter, a_block_without_context_writes_the_three_nulls) {
  const std::string text = serialize_command_result(std::vector{ActivityBlock{}});
  EXPECT_NE(text.find(R"("resolvedContext":null,"resolutionMeta":null,"visibleContexts":null)"),
            std::string::npos)
      << text;
  EXPECT_EQ(serialize_command_result(std::optional<CaptureSnapshot>{}), "null");
}

TEST(ReplyWriter, shared_records_keep_their_member_order) {
  EXPECT_EQ(
      serialize_command_result(ReprocessReport{1, 2, 3, 4, 5}),
      R"({"blocksProcessed":1,"workflowClassChanged":2,"meetingOverlayChanged":3,"reverseSmoothed":4,"durationMs":5})");

  CaptureSupervisorStatus stopped;
  stopped.paused_reason = CapturePausedReason::Stopped;
  EXPECT_EQ(
      serialize_command_result(stopped),
      R"({"running":false,"pausedReason":"stopped","lastTickAtMs":null,"nextTickAtMs":null,"stableTicks":0,"lastSignature":null,"lastError":null})");
  EXPECT_EQ(
      ordered_json::parse(serialize_command_result(CaptureSupervisorStatus{}))["pausedReason"],
      nullptr);

  AgentBootstrap bootstrap;
  bootstrap.status.device_id = "d";
  bootstrap.status.capture_level = "deep_context";
  const std::string text = serialize_command_result(bootstrap);
  EXPECT_EQ(member_order(text),
            (std::vector<std::string>{
                "dbReady", "deviceId", "deviceName", "platform", "trackingEnabled", "privateMode",
                "captureLevel", "excludedApps", "excludedDomains", "permissions", "pendingBlocks",
                "lastSyncAtMs", "currentSnapshot", "recentActivity", "syncLogs"}));
  const ordered_json parsed = ordered_json::parse(text);
  EXPECT_EQ(parsed["dbReady"], true);
  EXPECT_EQ(parsed["syncLogs"], ordered_json::array());
  EXPECT_EQ(parsed["currentSnapshot"], nullptr);
  std::vector<std::string> permission_keys;
  for (auto& [key, value] : parsed["permissions"].items()) permission_keys.push_back(key);
  EXPECT_EQ(permission_keys,
            (std::vector<std::string>{
                "accessibility", "browser_automation", "native_input_monitoring", "idle_detection",
                "browser_context_source", "browser_context_ready", "details"}));

  bootstrap.sync_logs = {SyncLogEntry{5, true, -1, "ok"}};
  EXPECT_EQ(ordered_json::parse(serialize_command_result(bootstrap))["syncLogs"].dump(),
            R"([{"createdAtMs":5,"success":true,"count":-1,"message":"ok"}])");

  ResolvedContext context;
  context.app.name = "Code";
  ActivityBlock block;
  block.resolved_context = context;
  const ordered_json written = ordered_json::parse(serialize_command_result(std::vector{block}));
  std::vector<std::string> context_keys;
  for (auto& [key, value] : written[0]["resolvedContext"].items()) context_keys.push_back(key);
  EXPECT_EQ(context_keys,
            (std::vector<std::string>{"app", "surface", "container", "artifact", "focus", "thread",
                                      "meetingSeries", "artifactIdentity", "workspaceIdentity",
                                      "identityAnchor", "activity", "raw", "source"}));
  EXPECT_EQ(written[0]["resolvedContext"]["activity"], nullptr);
  EXPECT_EQ(written[0]["resolvedContext"]["raw"].dump(),
            R"({"windowTitle":null,"url":null,"domain":null})");

  MappingRule rule;
  rule.id = "r";
  rule.confidence_score = std::nan("");
  EXPECT_EQ(member_order(serialize_command_result(rule)),
            (std::vector<std::string>{"id", "label", "source", "sourceType", "matchType", "pattern",
                                      "targetCategory", "targetProjectId", "confidenceScore",
                                      "evidenceCount", "lastLearnedAt", "isActive", "updatedAt"}));
  EXPECT_EQ(ordered_json::parse(serialize_command_result(rule))["confidenceScore"], nullptr);
}

}  // namespace
}  // namespace vesperly
