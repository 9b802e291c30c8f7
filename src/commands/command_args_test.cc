#include "commands/command_args.h"

#include <functional>
#include <ostream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vesperly {
namespace {

using nlohmann::json;

// Reads one argument of `args` and describes what came out ("ok ..." or the error text).
using Reader = std::function<std::string(const CommandArgs&)>;

template <typename T>
std::string outcome(const Result<T>& read, const std::function<std::string(const T&)>& show) {
  return read.ok() ? "ok " + show(read.value()) : read.error();
}

std::string opt(const std::optional<int64_t>& n) { return n ? std::to_string(*n) : "none"; }
std::string opt(const std::optional<std::string>& s) { return s ? *s : "none"; }
std::string opt(const std::optional<double>& d) { return d ? fmt::format("{}", *d) : "none"; }

Reader range(const char* key = "args") {
  return [key](const CommandArgs& a) {
    return outcome<RangeArgs>(a.record<RangeArgs>(key), [](const RangeArgs& r) {
      return fmt::format("{}..{}", r.start_ms, r.end_ms);
    });
  };
}
Reader optional_range() {
  return [](const CommandArgs& a) {
    return outcome<std::optional<RangeArgs>>(
        a.optional_record<RangeArgs>("args"), [](const std::optional<RangeArgs>& r) {
          return r ? fmt::format("{}..{}", r->start_ms, r->end_ms) : "none";
        });
  };
}
Reader pending() {
  return [](const CommandArgs& a) {
    return outcome<PendingArgs>(a.record<PendingArgs>("args"),
                                [](const PendingArgs& p) { return opt(p.limit); });
  };
}
Reader insight_days() {
  return [](const CommandArgs& a) {
    return outcome<std::optional<InsightDaysArgs>>(
        a.optional_record<InsightDaysArgs>("args"),
        [](const std::optional<InsightDaysArgs>& d) { return d ? opt(d->days) : "absent"; });
  };
}
Reader flush() {
  return [](const CommandArgs& a) {
    return outcome<FlushSegmentArgs>(a.record<FlushSegmentArgs>("args"),
                                     [](const FlushSegmentArgs& f) { return f.reason; });
  };
}
Reader stop() {
  return [](const CommandArgs& a) {
    return outcome<std::optional<StopCaptureSupervisorArgs>>(
        a.optional_record<StopCaptureSupervisorArgs>("args"),
        [](const std::optional<StopCaptureSupervisorArgs>& s) {
          return s ? opt(s->reason) : "absent";
        });
  };
}
Reader sync_log() {
  return [](const CommandArgs& a) {
    return outcome<SyncLogArgs>(a.record<SyncLogArgs>("args"), [](const SyncLogArgs& s) {
      return fmt::format("{} {} {}", s.success, s.count, s.message);
    });
  };
}
Reader mark_synced() {
  return [](const CommandArgs& a) {
    return outcome<MarkSyncedArgs>(a.record<MarkSyncedArgs>("args"), [](const MarkSyncedArgs& m) {
      return fmt::format("[{}] {}", fmt::join(m.local_block_ids, ","), opt(m.synced_at_ms));
    });
  };
}
Reader promotions() {
  return [](const CommandArgs& a) {
    return outcome<std::optional<EvaluatePromotionsArgs>>(
        a.optional_record<EvaluatePromotionsArgs>("config"),
        [](const std::optional<EvaluatePromotionsArgs>& e) {
          if (!e) return std::string("absent");
          return fmt::format("{} {} {} {}", opt(e->min_occurrences), opt(e->min_distinct_days),
                             opt(e->min_total_minutes), opt(e->dominance_ratio));
        });
  };
}
Reader settings() {
  return [](const CommandArgs& a) {
    return outcome<CaptureSettingsInput>(
        a.record<CaptureSettingsInput>("input"), [](const CaptureSettingsInput& s) {
          return fmt::format(
              "{} {} {} {}", s.tracking_enabled ? fmt::format("{}", *s.tracking_enabled) : "none",
              opt(s.capture_level),
              s.excluded_apps ? fmt::format("[{}]", fmt::join(*s.excluded_apps, ",")) : "none",
              opt(s.plan));
        });
  };
}
Reader workstream_link() {
  return [](const CommandArgs& a) {
    return outcome<UpdateWorkstreamLinkInput>(
        a.record<UpdateWorkstreamLinkInput>("input"), [](const UpdateWorkstreamLinkInput& w) {
          return fmt::format("{} {} {} {}", w.key, opt(w.custom_name), opt(w.linked_project_id),
                             opt(w.linked_project_name));
        });
  };
}
Reader rule() {
  return [](const CommandArgs& a) {
    return outcome<UpsertMappingRuleInput>(
        a.record<UpsertMappingRuleInput>("input"), [](const UpsertMappingRuleInput& r) {
          return fmt::format("{} {} {} {} {}", opt(r.id), r.label, r.match_type, r.pattern,
                             opt(r.confidence_score));
        });
  };
}
Reader http() {
  return [](const CommandArgs& a) {
    return outcome<NativeHttpRequest>(
        a.record<NativeHttpRequest>("request"), [](const NativeHttpRequest& r) {
          return fmt::format("{} {} headers={} {} {}", r.method, r.url, r.headers.size(),
                             opt(r.body), r.timeout_ms ? std::to_string(*r.timeout_ms) : "none");
        });
  };
}
Reader tray() {
  return [](const CommandArgs& a) {
    return outcome<TrayStateInput>(a.record<TrayStateInput>("input"), [](const TrayStateInput& t) {
      return fmt::format("{} {} {}", t.visual_state, t.summary, t.toggle_tracking_label);
    });
  };
}
Reader desktop_text() {
  return [](const CommandArgs& a) {
    return outcome<SaveDesktopTextInput>(
        a.record<SaveDesktopTextInput>("input"),
        [](const SaveDesktopTextInput& s) { return s.file_name + " " + s.content; });
  };
}
Reader boolean(const char* key) {
  return [key](const CommandArgs& a) {
    return outcome<bool>(a.boolean(key), [](const bool& b) { return b ? "true" : "false"; });
  };
}
Reader integer(const char* key) {
  return [key](const CommandArgs& a) {
    return outcome<int64_t>(a.integer(key), [](const int64_t& n) { return std::to_string(n); });
  };
}
Reader number(const char* key) {
  return [key](const CommandArgs& a) {
    return outcome<double>(a.number(key), [](const double& d) { return fmt::format("{}", d); });
  };
}
Reader optional_number(const char* key) {
  return [key](const CommandArgs& a) {
    return outcome<std::optional<double>>(a.optional_number(key),
                                          [](const std::optional<double>& d) { return opt(d); });
  };
}
Reader rules() {
  return [](const CommandArgs& a) {
    return outcome<std::vector<UpsertMappingRuleInput>>(
        a.rule_list("rules"),
        [](const std::vector<UpsertMappingRuleInput>& r) { return std::to_string(r.size()); });
  };
}

struct ArgCase {
  const char* name;
  const char* command;
  Reader read;
  const char* payload;  // JSON text; nullptr for a raw byte payload
  std::string expected;
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class ArgumentRecords : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentRecords, read_or_refused_with_the_exact_reason) {
  const ArgCase& c = GetParam();
  const CommandPayload payload =
      c.payload ? CommandPayload::of(json::parse(c.payload)) : CommandPayload::bytes();
  EXPECT_EQ(c.read(CommandArgs(c.command, payload)), c.expected);
}

constexpr const char* kRangeMissing =
    "invalid args `args` for command `list_activity_blocks`: command list_activity_blocks missing "
    "required key args";

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentRecords,
    ::testing::Values(
        // RangeArgs
        ArgCase{"range_object", "list_activity_blocks", range(),
                R"({"args":{"startMs":1,"endMs":2}})", "ok 1..2"},
        ArgCase{"range_array", "list_activity_blocks", range(), R"({"args":[1,2]})", "ok 1..2"},
        ArgCase{"range_key_missing", "list_activity_blocks", range(), R"({})", kRangeMissing},
        ArgCase{"range_payload_not_object", "list_activity_blocks", range(), R"([1,2])",
                kRangeMissing},
        ArgCase{"range_null_is_no_record", "list_activity_blocks", range(), R"({"args":null})",
                "invalid args `args` for command `list_activity_blocks`: invalid type: null, "
                "expected struct RangeArgs"},
        ArgCase{
            "range_member_missing", "list_local_activity_blocks", optional_range(),
            R"({"args":{"startMs":1}})",
            "invalid args `args` for command `list_local_activity_blocks`: missing field `endMs`"},
        ArgCase{"range_optional_absent", "list_local_activity_blocks", optional_range(), R"({})",
                "ok none"},
        ArgCase{"range_optional_null", "list_local_activity_blocks", optional_range(),
                R"({"args":null})", "ok none"},
        ArgCase{"range_array_short", "list_activity_blocks", range(), R"({"args":[1]})",
                "invalid args `args` for command `list_activity_blocks`: invalid length 1, "
                "expected struct RangeArgs with 2 elements"},
        ArgCase{"range_array_long", "list_activity_blocks", range(), R"({"args":[1,2,3]})",
                "invalid args `args` for command `list_activity_blocks`: invalid length 3, "
                "expected fewer elements in array"},
        ArgCase{"range_all_wrong_reports_first_key", "list_activity_blocks", range(),
                R"({"args":{"startMs":"a","endMs":"b"}})",
                "invalid args `args` for command `list_activity_blocks`: invalid type: string "
                "\"b\", expected i64"},
        ArgCase{"range_wrong_kind_before_missing", "list_activity_blocks", range(),
                R"({"args":{"startMs":1.5}})",
                "invalid args `args` for command `list_activity_blocks`: invalid type: floating "
                "point `1.5`, expected i64"},
        ArgCase{
            "range_bytes", "list_activity_blocks", range(), nullptr,
            "invalid args `args` for command `list_activity_blocks`: command list_activity_blocks "
            "expected a value for key args but the IPC call used a bytes payload"},
        ArgCase{"range_optional_bytes", "list_local_activity_blocks", optional_range(), nullptr,
                "invalid args `args` for command `list_local_activity_blocks`: command "
                "list_local_activity_blocks expected a value for key args but the IPC call used a "
                "bytes payload"},
        ArgCase{"range_above_i64", "list_activity_blocks", range(),
                R"({"args":[9223372036854775808,1]})",
                "invalid args `args` for command `list_activity_blocks`: invalid value: integer "
                "`9223372036854775808`, expected i64"},
        ArgCase{"range_beyond_u64_is_a_float", "list_activity_blocks", range(),
                R"({"args":[1,20000000000000000000]})",
                "invalid args `args` for command `list_activity_blocks`: invalid type: floating "
                "point `2e+19`, expected i64"},
        // PendingArgs
        ArgCase{"pending_object", "get_pending_activity_blocks", pending(),
                R"({"args":{"limit":5}})", "ok 5"},
        ArgCase{"pending_empty_object", "get_pending_activity_blocks", pending(), R"({"args":{}})",
                "ok none"},
        ArgCase{"pending_array", "get_pending_activity_blocks", pending(), R"({"args":[null]})",
                "ok none"},
        ArgCase{"pending_array_short", "get_pending_activity_blocks", pending(), R"({"args":[]})",
                "invalid args `args` for command `get_pending_activity_blocks`: invalid length 0, "
                "expected struct PendingArgs with 1 element"},
        ArgCase{"pending_missing", "get_pending_activity_blocks", pending(), R"({})",
                "invalid args `args` for command `get_pending_activity_blocks`: command "
                "get_pending_activity_blocks missing required key args"},
        ArgCase{"pending_five_point_zero", "get_pending_activity_blocks", pending(),
                R"({"args":{"limit":5.0}})",
                "invalid args `args` for command `get_pending_activity_blocks`: invalid type: "
                "floating point `5.0`, expected i64"},
        ArgCase{"pending_string_five", "get_pending_activity_blocks", pending(),
                R"({"args":{"limit":"5"}})",
                "invalid args `args` for command `get_pending_activity_blocks`: invalid type: "
                "string \"5\", expected i64"},
        // InsightDaysArgs
        ArgCase{"days_with_extra_member", "get_local_weekly_insights", insight_days(),
                R"({"args":{"days":3,"other":true}})", "ok 3"},
        ArgCase{"days_array", "get_local_weekly_insights", insight_days(), R"({"args":[7]})",
                "ok 7"},
        ArgCase{"days_absent", "get_local_weekly_insights", insight_days(), R"({})", "ok absent"},
        ArgCase{"days_as_text", "get_local_weekly_insights", insight_days(),
                R"({"args":{"days":"7"}})",
                "invalid args `args` for command `get_local_weekly_insights`: invalid type: string "
                "\"7\", expected i64"},
        // FlushSegmentArgs
        ArgCase{"flush_object", "flush_active_segment", flush(), R"({"args":{"reason":"manual"}})",
                "ok manual"},
        ArgCase{"flush_array", "flush_active_segment", flush(), R"({"args":["manual"]})",
                "ok manual"},
        ArgCase{"flush_reason_missing", "flush_active_segment", flush(), R"({"args":{}})",
                "invalid args `args` for command `flush_active_segment`: missing field `reason`"},
        ArgCase{"flush_reason_number", "flush_active_segment", flush(), R"({"args":{"reason":5}})",
                "invalid args `args` for command `flush_active_segment`: invalid type: integer "
                "`5`, expected a string"},
        // StopCaptureSupervisorArgs
        ArgCase{"stop_empty_object", "stop_capture_supervisor", stop(), R"({"args":{}})",
                "ok none"},
        ArgCase{"stop_absent", "stop_capture_supervisor", stop(), R"({})", "ok absent"},
        ArgCase{"stop_array", "stop_capture_supervisor", stop(), R"({"args":["error"]})",
                "ok error"},
        ArgCase{"stop_reason_bool", "stop_capture_supervisor", stop(),
                R"({"args":{"reason":true}})",
                "invalid args `args` for command `stop_capture_supervisor`: invalid type: boolean "
                "`true`, expected a string"},
        // SyncLogArgs
        ArgCase{"sync_log_object", "record_sync_log", sync_log(),
                R"({"args":{"success":true,"count":-2,"message":"m"}})", "ok true -2 m"},
        ArgCase{"sync_log_array", "record_sync_log", sync_log(), R"({"args":[false,3,"x"]})",
                "ok false 3 x"},
        ArgCase{"sync_log_first_missing_in_declared_order", "record_sync_log", sync_log(),
                R"({"args":{"count":1}})",
                "invalid args `args` for command `record_sync_log`: missing field `success`"},
        ArgCase{"sync_log_success_as_text", "record_sync_log", sync_log(),
                R"({"args":{"success":"true","count":1,"message":"m"}})",
                "invalid args `args` for command `record_sync_log`: invalid type: string \"true\", "
                "expected a boolean"},
        // MarkSyncedArgs
        ArgCase{"mark_object", "mark_blocks_synced", mark_synced(),
                R"({"args":{"localBlockIds":["a","b"],"syncedAtMs":7}})", "ok [a,b] 7"},
        ArgCase{"mark_empty_list", "mark_blocks_synced", mark_synced(),
                R"({"args":{"localBlockIds":[]}})", "ok [] none"},
        ArgCase{"mark_array", "mark_blocks_synced", mark_synced(), R"({"args":[["a"],null]})",
                "ok [a] none"},
        ArgCase{"mark_number_in_list", "mark_blocks_synced", mark_synced(),
                R"({"args":{"localBlockIds":["a",1]}})",
                "invalid args `args` for command `mark_blocks_synced`: invalid type: integer `1`, "
                "expected a string"},
        // EvaluatePromotionsArgs
        ArgCase{"promotions_object", "evaluate_promotions", promotions(),
                R"({"config":{"minOccurrences":3,"minTotalMinutes":5}})", "ok 3 none 5 none"},
        ArgCase{"promotions_array", "evaluate_promotions", promotions(),
                R"({"config":[1,2,3.5,0.5]})", "ok 1 2 3.5 0.5"},
        ArgCase{"promotions_absent", "evaluate_promotions", promotions(), R"({})", "ok absent"},
        ArgCase{"promotions_ratio_text", "evaluate_promotions", promotions(),
                R"({"config":{"dominanceRatio":"0.7","minOccurrences":1.0}})",
                "invalid args `config` for command `evaluate_promotions`: invalid type: string "
                "\"0.7\", expected f64"},
        // CaptureSettingsInput
        ArgCase{"settings_object", "update_capture_settings", settings(),
                R"({"input":{"trackingEnabled":false,"captureLevel":"full","excludedApps":["A"]}})",
                "ok false full [A] none"},
        ArgCase{"settings_empty", "update_capture_settings", settings(), R"({"input":{}})",
                "ok none none none none"},
        ArgCase{"settings_array", "update_capture_settings", settings(),
                R"({"input":[true,null,null,null,null,"pro"]})", "ok true none none pro"},
        ArgCase{"settings_missing", "update_capture_settings", settings(), R"({})",
                "invalid args `input` for command `update_capture_settings`: command "
                "update_capture_settings missing required key input"},
        ArgCase{"settings_apps_not_list", "update_capture_settings", settings(),
                R"({"input":{"excludedApps":"Slack"}})",
                "invalid args `input` for command `update_capture_settings`: invalid type: string "
                "\"Slack\", expected a sequence"},
        // UpdateWorkstreamLinkInput
        ArgCase{"link_object", "update_local_workstream_link", workstream_link(),
                R"({"input":{"key":"k","customName":"C"}})", "ok k C none none"},
        ArgCase{"link_array", "update_local_workstream_link", workstream_link(),
                R"({"input":["k","p",null,"n"]})", "ok k n p none"},
        ArgCase{
            "link_key_missing", "update_local_workstream_link", workstream_link(),
            R"({"input":{"customName":"C"}})",
            "invalid args `input` for command `update_local_workstream_link`: missing field `key`"},
        // UpsertMappingRuleInput
        ArgCase{
            "rule_object", "upsert_local_mapping_rule", rule(),
            R"({"input":{"label":"L","matchType":"app_equals","pattern":"Code","confidenceScore":1}})",
            "ok none L app_equals Code 1"},
        ArgCase{"rule_array", "upsert_local_mapping_rule", rule(),
                R"({"input":["r1","L",null,null,"m","p",null,null,0.5,null,null]})",
                "ok r1 L m p 0.5"},
        ArgCase{
            "rule_missing_label", "upsert_local_mapping_rule", rule(),
            R"({"input":{"matchType":"m","pattern":"p"}})",
            "invalid args `input` for command `upsert_local_mapping_rule`: missing field `label`"},
        ArgCase{"rule_evidence_count_float", "upsert_local_mapping_rule", rule(),
                R"({"input":{"label":"L","matchType":"m","pattern":"p","evidenceCount":2.0}})",
                "invalid args `input` for command `upsert_local_mapping_rule`: invalid type: "
                "floating point `2.0`, expected i64"},
        ArgCase{"rules_empty_list", "sync_local_learned_mapping_rules", rules(), R"({"rules":[]})",
                "ok 0"},
        ArgCase{"rules_bad_element", "sync_local_learned_mapping_rules", rules(),
                R"({"rules":[{"label":"L","matchType":"m","pattern":"p"},{"label":"L"}]})",
                "invalid args `rules` for command `sync_local_learned_mapping_rules`: missing "
                "field `matchType`"},
        // NativeHttpRequest
        ArgCase{
            "http_object", "native_http_json", http(),
            R"({"request":{"method":"get","url":"https://x","headers":{"a":"b"},"timeoutMs":5}})",
            "ok get https://x headers=1 none 5"},
        ArgCase{"http_array_short_form", "native_http_json", http(),
                R"({"request":["GET","https://x"]})", "ok GET https://x headers=0 none none"},
        ArgCase{"http_array_too_short", "native_http_json", http(), R"({"request":["GET"]})",
                "invalid args `request` for command `native_http_json`: invalid length 1, expected "
                "struct NativeHttpRequest with 5 elements"},
        ArgCase{"http_headers_null", "native_http_json", http(),
                R"({"request":{"method":"GET","url":"u","headers":null}})",
                "invalid args `request` for command `native_http_json`: invalid type: null, "
                "expected a map"},
        ArgCase{"http_header_value_number", "native_http_json", http(),
                R"({"request":{"method":"GET","url":"u","headers":{"a":1}}})",
                "invalid args `request` for command `native_http_json`: invalid type: integer `1`, "
                "expected a string"},
        ArgCase{"http_timeout_negative", "native_http_json", http(),
                R"({"request":{"method":"GET","url":"u","timeoutMs":-1}})",
                "invalid args `request` for command `native_http_json`: invalid value: integer "
                "`-1`, expected u64"},
        // TrayStateInput, SaveDesktopTextInput
        ArgCase{"tray_object", "set_tray_state", tray(),
                R"({"input":{"visualState":"on","summary":"s","toggleTrackingLabel":"Pause"}})",
                "ok on s Pause"},
        ArgCase{"tray_array", "set_tray_state", tray(), R"({"input":["on","s","Pause"]})",
                "ok on s Pause"},
        ArgCase{"tray_missing_label", "set_tray_state", tray(),
                R"({"input":{"visualState":"on","summary":"s"}})",
                "invalid args `input` for command `set_tray_state`: missing field "
                "`toggleTrackingLabel`"},
        ArgCase{"desktop_object", "save_text_to_desktop", desktop_text(),
                R"({"input":{"fileName":"a","content":"b"}})", "ok a b"},
        ArgCase{"desktop_content_missing", "save_text_to_desktop", desktop_text(),
                R"({"input":["a"]})",
                "invalid args `input` for command `save_text_to_desktop`: invalid length 1, "
                "expected struct SaveDesktopTextInput with 2 elements"},
        // Plain values
        ArgCase{"bool_true", "set_launch_at_login", boolean("enabled"),
                R"({"enabled":true,"other":1})", "ok true"},
        ArgCase{"bool_missing", "set_launch_at_login", boolean("enabled"), R"({})",
                "invalid args `enabled` for command `set_launch_at_login`: command "
                "set_launch_at_login missing required key enabled"},
        ArgCase{"bool_key_case_differs", "set_launch_at_login", boolean("enabled"),
                R"({"Enabled":true})",
                "invalid args `enabled` for command `set_launch_at_login`: command "
                "set_launch_at_login missing required key enabled"},
        ArgCase{"bool_as_text", "set_launch_at_login", boolean("enabled"), R"({"enabled":"true"})",
                "invalid args `enabled` for command `set_launch_at_login`: invalid type: string "
                "\"true\", expected a boolean"},
        ArgCase{
            "bool_bytes", "set_launch_at_login", boolean("enabled"), nullptr,
            "invalid args `enabled` for command `set_launch_at_login`: command set_launch_at_login "
            "expected a value for key enabled but the IPC call used a bytes payload"},
        ArgCase{"integer_five", "revert_merge", integer("mergeId"), R"({"mergeId":5})", "ok 5"},
        ArgCase{"integer_five_point_zero", "revert_merge", integer("mergeId"), R"({"mergeId":5.0})",
                "invalid args `mergeId` for command `revert_merge`: invalid type: floating point "
                "`5.0`, expected i64"},
        ArgCase{"integer_exponent", "revert_merge", integer("mergeId"), R"({"mergeId":5e0})",
                "invalid args `mergeId` for command `revert_merge`: invalid type: floating point "
                "`5.0`, expected i64"},
        ArgCase{"integer_string", "revert_merge", integer("mergeId"), R"({"mergeId":"5"})",
                "invalid args `mergeId` for command `revert_merge`: invalid type: string \"5\", "
                "expected i64"},
        ArgCase{"number_from_integer", "record_evidence", number("minutes"), R"({"minutes":5})",
                "ok 5"},
        ArgCase{"number_null_optional", "suggest_merges", optional_number("minConfidence"),
                R"({"minConfidence":null})", "ok none"},
        ArgCase{"number_map", "record_evidence", number("minutes"), R"({"minutes":{}})",
                "invalid args `minutes` for command `record_evidence`: invalid type: map, expected "
                "f64"}),
    [](const ::testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

TEST(CommandPayload, text_that_is_no_json_is_a_byte_payload) {
  EXPECT_FALSE(CommandPayload::from_text("\x01\x02 not json").value.has_value());
  EXPECT_EQ(*CommandPayload::from_text("").value, json::object());
  EXPECT_EQ(*CommandPayload::from_text(R"({"a":1})").value, (json{{"a", 1}}));
}

}  // namespace
}  // namespace vesperly
