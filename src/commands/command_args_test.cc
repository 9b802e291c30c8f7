// The argument records' readers (ranges, lists, the segment's and the supervisor's records, the
// sync log, promotions), each read or refused with its exact reason, and the one suite that runs
// these cases and command_inputs_test.cc's.
#include "commands/command_args.h"

#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/command_args_test_support.h"
#include "testing/parsed_json.h"

namespace vesperly {
namespace {

using nlohmann::json;
using test::ArgCase;
using test::opt;
using test::outcome;
using test::Reader;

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

class ArgumentRecords : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentRecords, read_or_refused_with_the_exact_reason) {
  const ArgCase& c = GetParam();
  const CommandPayload payload =
      c.payload ? CommandPayload::of(test::parsed_json(c.payload)) : CommandPayload::bytes();
  EXPECT_EQ(c.read(CommandArgs(c.command, payload)), c.expected);
}

constexpr const char* kRangeMissing =
    "invalid args `args` for command `list_activity_blocks`: command list_activity_blocks missing "
    "required key args";

// Tables rather than the cases as arguments of ::testing::Values: gtest keeps those in a tuple
// with one type an element, which took most of the cases' compile.
const ArgCase kArgRecordCases[] = {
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
};

// Every case in one suite, the argument records' first, as they have always run.
std::vector<ArgCase> all_arg_cases() {
  std::vector<ArgCase> cases(std::begin(kArgRecordCases), std::end(kArgRecordCases));
  std::vector<ArgCase> inputs = test::input_record_cases();
  cases.insert(cases.end(), inputs.begin(), inputs.end());
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentRecords, ::testing::ValuesIn(all_arg_cases()),
    [](const ::testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

TEST(CommandPayload, text_that_is_no_json_is_a_byte_payload) {
  EXPECT_FALSE(CommandPayload::from_text("\x01\x02 not json").value.has_value());
  EXPECT_EQ(*CommandPayload::from_text("").value, json::object());
  EXPECT_EQ(*CommandPayload::from_text(R"({"a":1})").value, (json{{"a", 1}}));
}

}  // namespace
}  // namespace vesperly
