#include "commands/reply_writer.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace vesperly {

std::string serialize_command_result(const std::optional<CaptureSnapshot>& snapshot) {
  return serialize_capture_snapshot(snapshot);
}

std::string serialize_command_result(const ReprocessReport& report) {
  return reprocess_report_text(report);
}

std::string serialize_command_result(const AgentBootstrap& bootstrap) {
  return serialize_agent_bootstrap(bootstrap);
}

std::string serialize_command_result(const CaptureSupervisorStatus& status) {
  return serialize_capture_supervisor_status(status);
}

std::string serialize_command_result(const std::vector<ActivityBlock>& blocks) {
  return serialize_activity_block(blocks);
}

std::string serialize_command_result(const JsonRows& rows) {
  std::string out = "[";
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    if (i > 0) out += ',';
    // nlohmann's default object keeps its members sorted by name.
    out += json_text(rows.rows[i]);
  }
  out += ']';
  return out;
}

std::string serialize_command_result(bool value) { return value ? "true" : "false"; }
std::string serialize_command_result(int64_t value) { return std::to_string(value); }
std::string serialize_command_result(uint64_t value) { return std::to_string(value); }

std::string serialize_command_result(double value) {
  if (!std::isfinite(value)) return "null";
  return json_text(nlohmann::json(value));
}

std::string serialize_command_result(const std::string& text) {
  return json_text(nlohmann::json(text));
}

std::string serialize_command_result(const std::optional<std::string>& text) {
  return text ? serialize_command_result(*text) : "null";
}

std::string serialize_command_result(std::monostate) { return "null"; }

std::string serialize_command_result(const MappingRule& rule) {
  return serialize_mapping_rule(rule);
}

std::string serialize_command_result(const std::vector<MappingRule>& rules) {
  std::string out = "[";
  for (size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) out += ',';
    out += serialize_mapping_rule(rules[i]);
  }
  out += ']';
  return out;
}

}  // namespace vesperly
