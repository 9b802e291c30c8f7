// The input records' readers (capture settings, workstream links, mapping rules, the relayed
// HTTP request, the tray, a saved text) and the plain values', each read or refused with its exact
// reason; command_args_test.cc's suite runs them.
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/command_args.h"
#include "testing/command_args_test_support.h"

namespace vesperly {
namespace {

using test::ArgCase;
using test::opt;
using test::outcome;
using test::Reader;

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

const ArgCase kInputRecordCases[] = {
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
    ArgCase{"link_key_missing", "update_local_workstream_link", workstream_link(),
            R"({"input":{"customName":"C"}})",
            "invalid args `input` for command `update_local_workstream_link`: missing field `key`"},
    // UpsertMappingRuleInput
    ArgCase{
        "rule_object", "upsert_local_mapping_rule", rule(),
        R"({"input":{"label":"L","matchType":"app_equals","pattern":"Code","confidenceScore":1}})",
        "ok none L app_equals Code 1"},
    ArgCase{"rule_array", "upsert_local_mapping_rule", rule(),
            R"({"input":["r1","L",null,null,"m","p",null,null,0.5,null,null]})", "ok r1 L m p 0.5"},
    ArgCase{"rule_missing_label", "upsert_local_mapping_rule", rule(),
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
    ArgCase{"http_object", "native_http_json", http(),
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
    ArgCase{"desktop_content_missing", "save_text_to_desktop", desktop_text(), R"({"input":["a"]})",
            "invalid args `input` for command `save_text_to_desktop`: invalid length 1, "
            "expected struct SaveDesktopTextInput with 2 elements"},
    // Plain values
    ArgCase{"bool_true", "set_launch_at_login", boolean("enabled"), R"({"enabled":true,"other":1})",
            "ok true"},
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
    ArgCase{"bool_bytes", "set_launch_at_login", boolean("enabled"), nullptr,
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
            "f64"},
};

}  // namespace

std::vector<ArgCase> test::input_record_cases() {
  return {std::begin(kInputRecordCases), std::end(kInputRecordCases)};
}

}  // namespace vesperly
