// The named arguments of one invoke call and the readers every command uses before its body
// runs. A key is looked up exactly; a required key that is absent (or a payload that is no
// object) gives "command {} missing required key {}", a raw-bytes payload "command {} expected a
// value for key {} but the IPC call used a bytes payload", a value of the wrong kind the JSON
// reader's reason; each reaches the page as "invalid args `{key}` for command `{name}`: {reason}".
// Optional keys read absent or null as none. Records are read as objects (members examined in
// ascending byte order of their keys, then the first missing required member reported) or as
// arrays of their members in declared order.
// Thread-safety: a CommandArgs is read by one thread at a time; the readers share nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "activity/block_queries.h"
#include "activity/destination_promotions.h"
#include "activity/local_workstreams.h"
#include "activity/mapping_rules.h"
#include "capture/supervisor/capture_commands.h"
#include "capture/supervisor/capture_settings_update.h"
#include "commands/argument_records.h"
#include "commands/command_payload.h"
#include "base/result.h"
#include "store/sync_log.h"
#include "views/pending_uploads.h"

namespace vesperly {

// One record, read from a JSON value (object or array form); the error is the reason alone.
Result<RangeArgs> read_record(const nlohmann::json& value, const RangeArgs*);
Result<PendingArgs> read_record(const nlohmann::json& value, const PendingArgs*);
Result<InsightDaysArgs> read_record(const nlohmann::json& value, const InsightDaysArgs*);
Result<FlushSegmentArgs> read_record(const nlohmann::json& value, const FlushSegmentArgs*);
Result<StopCaptureSupervisorArgs> read_record(const nlohmann::json& value,
                                              const StopCaptureSupervisorArgs*);
Result<SyncLogArgs> read_record(const nlohmann::json& value, const SyncLogArgs*);
Result<MarkSyncedArgs> read_record(const nlohmann::json& value, const MarkSyncedArgs*);
Result<EvaluatePromotionsArgs> read_record(const nlohmann::json& value,
                                           const EvaluatePromotionsArgs*);
Result<CaptureSettingsInput> read_record(const nlohmann::json& value, const CaptureSettingsInput*);
Result<UpdateWorkstreamLinkInput> read_record(const nlohmann::json& value,
                                              const UpdateWorkstreamLinkInput*);
Result<UpsertMappingRuleInput> read_record(const nlohmann::json& value,
                                           const UpsertMappingRuleInput*);
Result<NativeHttpRequest> read_record(const nlohmann::json& value, const NativeHttpRequest*);
Result<TrayStateInput> read_record(const nlohmann::json& value, const TrayStateInput*);
Result<SaveDesktopTextInput> read_record(const nlohmann::json& value, const SaveDesktopTextInput*);
// An array of mapping rule records (may be empty); the first element that cannot be read ends
// the reading.
Result<std::vector<UpsertMappingRuleInput>> read_record_list(const nlohmann::json& value,
                                                             const UpsertMappingRuleInput*);

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const CommandPayload& payload)
      : command_(command), payload_(payload) {}

  Result<std::string> text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<int64_t> integer(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<int64_t>> optional_integer(std::string_view key) const;
  Result<std::optional<double>> optional_number(std::string_view key) const;
  // An array of mapping rule records (may be empty); the first element that cannot be read
  // ends the reading.
  Result<std::vector<UpsertMappingRuleInput>> rule_list(std::string_view key) const;

  template <typename R>
  Result<R> record(std::string_view key) const {
    VSP_ASSIGN_OR_RETURN(const nlohmann::json* value, required(key));
    return wrap(key, read_record(*value, static_cast<const R*>(nullptr)));
  }

  template <typename R>
  Result<std::optional<R>> optional_record(std::string_view key) const {
    VSP_ASSIGN_OR_RETURN(const nlohmann::json* value, optional(key));
    if (value == nullptr) return std::optional<R>{};
    VSP_ASSIGN_OR_RETURN(R record, wrap(key, read_record(*value, static_cast<const R*>(nullptr))));
    return std::optional<R>{std::move(record)};
  }

  std::string_view command() const { return command_; }

 private:
  // The value under `key`, or the error for an absent one.
  Result<const nlohmann::json*> required(std::string_view key) const;
  // The value under `key`; nullptr when absent or null.
  Result<const nlohmann::json*> optional(std::string_view key) const;
  Error invalid(std::string_view key, std::string reason) const;

  template <typename T>
  Result<T> wrap(std::string_view key, Result<T> read) const {
    if (!read.ok()) return invalid(key, std::move(read).error());
    return read;
  }

  std::string command_;
  const CommandPayload& payload_;
};

}  // namespace vesperly
