// The command records' readers: each record's members, keys and kinds listed once and read
// through one untyped member reader (record_members.h), in the object or the array form. Apart
// from the argument accessors so that a change to either compiles without the other's code.
// Thread-safety: pure functions over the value passed.
#include "commands/command_args.h"

#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "commands/json_value_reader.h"
#include "commands/record_members.h"

namespace vesperly {
namespace {

using nlohmann::json;

template <typename R, size_t N>
Result<R> read_members(const json& value, std::string_view name, const RecordMember (&members)[N],
                       size_t min_array_length = N) {
  R record{};
  VSP_RETURN_IF_ERROR(read_record_members(value, name, std::span<const RecordMember>(members, N),
                                          min_array_length, &record));
  return record;
}

// Member readers: each assigns the read value (wrapped in an optional where the field is one).
#define VSP_MEMBER(Record, key, required, field, reader)               \
  RecordMember {                                                       \
    key, required, [](const json& v, void* r) -> Status {              \
      VSP_ASSIGN_OR_RETURN(static_cast<Record*>(r)->field, reader(v)); \
      return Ok();                                                     \
    }                                                                  \
  }

}  // namespace

Result<RangeArgs> read_record(const json& value, const RangeArgs*) {
  static constexpr RecordMember kMembers[] = {
      VSP_MEMBER(RangeArgs, "startMs", true, start_ms, read_integer_value),
      VSP_MEMBER(RangeArgs, "endMs", true, end_ms, read_integer_value),
  };
  return read_members<RangeArgs>(value, "RangeArgs", kMembers);
}

Result<PendingArgs> read_record(const json& value, const PendingArgs*) {
  static constexpr RecordMember kMembers[] = {
      VSP_MEMBER(PendingArgs, "limit", false, limit, read_integer_value),
  };
  return read_members<PendingArgs>(value, "PendingArgs", kMembers);
}

Result<InsightDaysArgs> read_record(const json& value, const InsightDaysArgs*) {
  static constexpr RecordMember kMembers[] = {
      VSP_MEMBER(InsightDaysArgs, "days", false, days, read_integer_value),
  };
  return read_members<InsightDaysArgs>(value, "InsightDaysArgs", kMembers);
}

Result<FlushSegmentArgs> read_record(const json& value, const FlushSegmentArgs*) {
  static constexpr RecordMember kMembers[] = {
      VSP_MEMBER(FlushSegmentArgs, "reason", true, reason, read_text_value),
  };
  return read_members<FlushSegmentArgs>(value, "FlushSegmentArgs", kMembers);
}

Result<StopCaptureSupervisorArgs> read_record(const json& value, const StopCaptureSupervisorArgs*) {
  static constexpr RecordMember kMembers[] = {
      VSP_MEMBER(StopCaptureSupervisorArgs, "reason", false, reason, read_text_value),
  };
  return read_members<StopCaptureSupervisorArgs>(value, "StopCaptureSupervisorArgs", kMembers);
}

Result<SyncLogArgs> read_record(const json& value, const SyncLogArgs*) {
  static constexpr RecordMember kMembers[] = {
      VSP_MEMBER(SyncLogArgs, "success", true, success, read_bool_value),
      VSP_MEMBER(SyncLogArgs, "count", true, count, read_integer_value),
      VSP_MEMBER(SyncLogArgs, "message", true, message, read_text_value),
  };
  return read_members<SyncLogArgs>(value, "SyncLogArgs", kMembers);
}

Result<MarkSyncedArgs> read_record(const json& value, const MarkSyncedArgs*) {
  static constexpr RecordMember kMembers[] = {
      VSP_MEMBER(MarkSyncedArgs, "localBlockIds", true, local_block_ids, read_text_list_value),
      VSP_MEMBER(MarkSyncedArgs, "syncedAtMs", false, synced_at_ms, read_integer_value),
  };
  return read_members<MarkSyncedArgs>(value, "MarkSyncedArgs", kMembers);
}

Result<EvaluatePromotionsArgs> read_record(const json& value, const EvaluatePromotionsArgs*) {
  static constexpr RecordMember kMembers[] = {
      VSP_MEMBER(EvaluatePromotionsArgs, "minOccurrences", false, min_occurrences,
                 read_integer_value),
      VSP_MEMBER(EvaluatePromotionsArgs, "minDistinctDays", false, min_distinct_days,
                 read_integer_value),
      VSP_MEMBER(EvaluatePromotionsArgs, "minTotalMinutes", false, min_total_minutes,
                 read_number_value),
      VSP_MEMBER(EvaluatePromotionsArgs, "dominanceRatio", false, dominance_ratio,
                 read_number_value),
  };
  return read_members<EvaluatePromotionsArgs>(value, "EvaluatePromotionsArgs", kMembers);
}

Result<CaptureSettingsInput> read_record(const json& value, const CaptureSettingsInput*) {
  static constexpr RecordMember kMembers[] = {
      VSP_MEMBER(CaptureSettingsInput, "trackingEnabled", false, tracking_enabled, read_bool_value),
      VSP_MEMBER(CaptureSettingsInput, "privateMode", false, private_mode, read_bool_value),
      VSP_MEMBER(CaptureSettingsInput, "captureLevel", false, capture_level, read_text_value),
      VSP_MEMBER(CaptureSettingsInput, "excludedApps", false, excluded_apps, read_text_list_value),
      VSP_MEMBER(CaptureSettingsInput, "excludedDomains", false, excluded_domains,
                 read_text_list_value),
      VSP_MEMBER(CaptureSettingsInput, "plan", false, plan, read_text_value),
  };
  return read_members<CaptureSettingsInput>(value, "CaptureSettingsInput", kMembers);
}

Result<UpdateWorkstreamLinkInput> read_record(const json& value, const UpdateWorkstreamLinkInput*) {
  static constexpr RecordMember kMembers[] = {
      VSP_MEMBER(UpdateWorkstreamLinkInput, "key", true, key, read_text_value),
      VSP_MEMBER(UpdateWorkstreamLinkInput, "linkedProjectId", false, linked_project_id,
                 read_text_value),
      VSP_MEMBER(UpdateWorkstreamLinkInput, "linkedProjectName", false, linked_project_name,
                 read_text_value),
      VSP_MEMBER(UpdateWorkstreamLinkInput, "customName", false, custom_name, read_text_value),
  };
  return read_members<UpdateWorkstreamLinkInput>(value, "UpdateWorkstreamLinkInput", kMembers);
}

Result<UpsertMappingRuleInput> read_record(const json& value, const UpsertMappingRuleInput*) {
  static constexpr RecordMember kMembers[] = {
      VSP_MEMBER(UpsertMappingRuleInput, "id", false, id, read_text_value),
      VSP_MEMBER(UpsertMappingRuleInput, "label", true, label, read_text_value),
      VSP_MEMBER(UpsertMappingRuleInput, "source", false, source, read_text_value),
      VSP_MEMBER(UpsertMappingRuleInput, "sourceType", false, source_type, read_text_value),
      VSP_MEMBER(UpsertMappingRuleInput, "matchType", true, match_type, read_text_value),
      VSP_MEMBER(UpsertMappingRuleInput, "pattern", true, pattern, read_text_value),
      VSP_MEMBER(UpsertMappingRuleInput, "targetCategory", false, target_category, read_text_value),
      VSP_MEMBER(UpsertMappingRuleInput, "targetProjectId", false, target_project_id,
                 read_text_value),
      VSP_MEMBER(UpsertMappingRuleInput, "confidenceScore", false, confidence_score,
                 read_number_value),
      VSP_MEMBER(UpsertMappingRuleInput, "evidenceCount", false, evidence_count,
                 read_integer_value),
      VSP_MEMBER(UpsertMappingRuleInput, "lastLearnedAt", false, last_learned_at, read_text_value),
  };
  return read_members<UpsertMappingRuleInput>(value, "UpsertMappingRuleInput", kMembers);
}

Result<NativeHttpRequest> read_record(const json& value, const NativeHttpRequest*) {
  // `headers` may be absent but never null: a null is refused as no map.
  static constexpr RecordMember kMembers[] = {
      VSP_MEMBER(NativeHttpRequest, "method", true, method, read_text_value),
      VSP_MEMBER(NativeHttpRequest, "url", true, url, read_text_value),
      RecordMember{"headers", false,
             [](const json& v, void* r) -> Status {
               VSP_ASSIGN_OR_RETURN(static_cast<NativeHttpRequest*>(r)->headers,
                                    read_text_map_value(v));
               return Ok();
             },
             /*refuse_null=*/true},
      VSP_MEMBER(NativeHttpRequest, "body", false, body, read_text_value),
      VSP_MEMBER(NativeHttpRequest, "timeoutMs", false, timeout_ms, read_unsigned_value),
  };
  return read_members<NativeHttpRequest>(value, "NativeHttpRequest", kMembers,
                                         /*min_array_length=*/2);
}

Result<TrayStateInput> read_record(const json& value, const TrayStateInput*) {
  static constexpr RecordMember kMembers[] = {
      VSP_MEMBER(TrayStateInput, "visualState", true, visual_state, read_text_value),
      VSP_MEMBER(TrayStateInput, "summary", true, summary, read_text_value),
      VSP_MEMBER(TrayStateInput, "toggleTrackingLabel", true, toggle_tracking_label,
                 read_text_value),
  };
  return read_members<TrayStateInput>(value, "TrayStateInput", kMembers);
}

Result<SaveDesktopTextInput> read_record(const json& value, const SaveDesktopTextInput*) {
  static constexpr RecordMember kMembers[] = {
      VSP_MEMBER(SaveDesktopTextInput, "fileName", true, file_name, read_text_value),
      VSP_MEMBER(SaveDesktopTextInput, "content", true, content, read_text_value),
  };
  return read_members<SaveDesktopTextInput>(value, "SaveDesktopTextInput", kMembers);
}

Result<std::vector<UpsertMappingRuleInput>> read_record_list(const json& value,
                                                             const UpsertMappingRuleInput*) {
  std::vector<UpsertMappingRuleInput> rules;
  VSP_RETURN_IF_ERROR(for_each_json_element(value, [&](const json& element) -> Status {
    VSP_ASSIGN_OR_RETURN(UpsertMappingRuleInput rule,
                         read_record(element, static_cast<const UpsertMappingRuleInput*>(nullptr)));
    rules.push_back(std::move(rule));
    return Ok();
  }));
  return rules;
}

}  // namespace vesperly
