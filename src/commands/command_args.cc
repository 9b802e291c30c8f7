#include "commands/command_args.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/payload_fields.h"
#include "commands/json_value_reader.h"

namespace vesperly {

using nlohmann::json;

CommandPayload CommandPayload::of(json value) { return CommandPayload{std::move(value)}; }

CommandPayload CommandPayload::from_text(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return of(json::object());
  Result<json> parsed = parse_payload_json(text);
  if (!parsed.ok()) return bytes();
  return of(std::move(*parsed));
}

Error CommandArgs::invalid(std::string_view key, std::string reason) const {
  return Error{fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason)};
}

Result<const json*> CommandArgs::optional(std::string_view key) const {
  if (key.empty()) {
    return invalid(
        key,
        fmt::format("command {} has an argument with no name with a non-optional value", command_));
  }
  if (!payload_.value) {
    return invalid(key, fmt::format("command {} expected a value for key {} but the IPC call "
                                    "used a bytes payload",
                                    command_, key));
  }
  const json& object = **payload_.value;
  if (!object.is_object()) return static_cast<const json*>(nullptr);
  auto found = object.find(std::string(key));
  if (found == object.end() || found->is_null()) return static_cast<const json*>(nullptr);
  return &*found;
}

Result<const json*> CommandArgs::required(std::string_view key) const {
  VSP_RETURN_IF_ERROR(optional(key));
  const json& object = **payload_.value;
  if (object.is_object()) {
    auto found = object.find(std::string(key));
    if (found != object.end()) return &*found;
  }
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  VSP_ASSIGN_OR_RETURN(const json* value, required(key));
  return wrap(key, read_text_value(*value));
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
  VSP_ASSIGN_OR_RETURN(const json* value, required(key));
  return wrap(key, read_bool_value(*value));
}

Result<int64_t> CommandArgs::integer(std::string_view key) const {
  VSP_ASSIGN_OR_RETURN(const json* value, required(key));
  return wrap(key, read_integer_value(*value));
}

Result<double> CommandArgs::number(std::string_view key) const {
  VSP_ASSIGN_OR_RETURN(const json* value, required(key));
  return wrap(key, read_number_value(*value));
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  VSP_ASSIGN_OR_RETURN(const json* value, optional(key));
  if (value == nullptr) return std::optional<std::string>{};
  VSP_ASSIGN_OR_RETURN(std::string text, wrap(key, read_text_value(*value)));
  return std::optional<std::string>{std::move(text)};
}

Result<std::optional<int64_t>> CommandArgs::optional_integer(std::string_view key) const {
  VSP_ASSIGN_OR_RETURN(const json* value, optional(key));
  if (value == nullptr) return std::optional<int64_t>{};
  VSP_ASSIGN_OR_RETURN(int64_t n, wrap(key, read_integer_value(*value)));
  return std::optional<int64_t>{n};
}

Result<std::optional<double>> CommandArgs::optional_number(std::string_view key) const {
  VSP_ASSIGN_OR_RETURN(const json* value, optional(key));
  if (value == nullptr) return std::optional<double>{};
  VSP_ASSIGN_OR_RETURN(double n, wrap(key, read_number_value(*value)));
  return std::optional<double>{n};
}

Result<std::vector<UpsertMappingRuleInput>> CommandArgs::rule_list(std::string_view key) const {
  VSP_ASSIGN_OR_RETURN(const json* value, required(key));
  if (!value->is_array()) return invalid(key, invalid_type(*value, "a sequence").text);
  std::vector<UpsertMappingRuleInput> rules;
  for (const json& element : *value) {
    VSP_ASSIGN_OR_RETURN(
        UpsertMappingRuleInput rule,
        wrap(key, read_record(element, static_cast<const UpsertMappingRuleInput*>(nullptr))));
    rules.push_back(std::move(rule));
  }
  return rules;
}

}  // namespace vesperly
