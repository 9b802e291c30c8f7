// The readers of the query, capture and sync records: each record's members, keys and kinds
// listed once and read through one untyped member reader (record_members.h), in the object or
// the array form. The rule, workstream and shell records are rule_and_shell_record_readers.cc.
// Thread-safety: pure functions over the value passed.
#include "commands/command_args.h"

#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "commands/json_value_reader.h"
#include "commands/record_members.h"

namespace vesperly {

using nlohmann::json;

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

}  // namespace vesperly
