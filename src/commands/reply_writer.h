// The reply text of every command's Ok value, one writer per kind of result: the shared records
// through their own writers (declared member order, absent members as null), lists as arrays
// ("[]" when empty), generic rows with their members in ascending byte order, numbers in their
// shortest form (non-finite ones as null), texts escaped as JSON with invalid UTF-8 replaced.
// Thread-safety: pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "activity/activity_block.h"
#include "activity/historical_reprocessing.h"
#include "activity/mapping_rules.h"
#include "capture/core/capture_snapshot.h"
#include "capture/supervisor/supervisor_state.h"
#include "views/agent_bootstrap.h"

namespace vesperly {

// A list of generic rows, each the compact text of an object whose members are written sorted by
// name.
struct JsonRows {
  std::vector<std::string> rows;
};

std::string serialize_command_result(const std::optional<CaptureSnapshot>& snapshot);
std::string serialize_command_result(const ReprocessReport& report);
std::string serialize_command_result(const AgentBootstrap& bootstrap);
std::string serialize_command_result(const CaptureSupervisorStatus& status);
std::string serialize_command_result(const std::vector<ActivityBlock>& blocks);
std::string serialize_command_result(const JsonRows& rows);
std::string serialize_command_result(bool value);
std::string serialize_command_result(int64_t value);
std::string serialize_command_result(uint64_t value);
std::string serialize_command_result(double value);  // shortest form; null when not finite
std::string serialize_command_result(const std::string& text);
std::string serialize_command_result(const std::optional<std::string>& text);
std::string serialize_command_result(std::monostate);  // "null"
std::string serialize_command_result(const MappingRule& rule);
std::string serialize_command_result(const std::vector<MappingRule>& rules);

}  // namespace vesperly
