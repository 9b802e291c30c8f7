#include "commands/reply_writer.h"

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

std::string serialize_command_result(const JsonRows& rows) { return json_array_text(rows.rows); }

std::string serialize_command_result(bool value) { return value ? "true" : "false"; }
std::string serialize_command_result(int64_t value) { return std::to_string(value); }
std::string serialize_command_result(uint64_t value) { return std::to_string(value); }

std::string serialize_command_result(double value) {
  std::string out;
  append_json_number(value, out);
  return out;
}

std::string serialize_command_result(const std::string& text) {
  std::string out;
  append_json_string(text, out);
  return out;
}

std::string serialize_command_result(const std::optional<std::string>& text) {
  return text ? serialize_command_result(*text) : "null";
}

std::string serialize_command_result(std::monostate) { return "null"; }

std::string serialize_command_result(const MappingRule& rule) {
  return serialize_mapping_rule(rule);
}

std::string serialize_command_result(const std::vector<MappingRule>& rules) {
  std::vector<std::string> texts;
  texts.reserve(rules.size());
  for (const MappingRule& rule : rules) texts.push_back(serialize_mapping_rule(rule));
  return json_array_text(texts);
}

}  // namespace vesperly
