// The readers of the records that edit mapping rules and workstream links and of the desktop
// shell's (HTTP requests, tray state, saved texts), listed as command_record_readers.cc lists its
// records.
// Thread-safety: pure functions over the value passed.
#include "commands/command_args.h"

#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "commands/json_value_reader.h"
#include "commands/record_members.h"

namespace vesperly {

using nlohmann::json;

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
