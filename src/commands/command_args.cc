// The argument accessors of CommandArgs. They look members up through json_value_reader.h and
// compile none of the JSON library's value code; the payload's parsing is command_payload.cc.
#include "commands/command_args.h"

#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include "commands/json_value_reader.h"

namespace vesperly {

using nlohmann::json;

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
  const json* found = find_json_member(**payload_.value, key);
  if (found == nullptr || is_json_null(*found)) return static_cast<const json*>(nullptr);
  return found;
}

Result<const json*> CommandArgs::required(std::string_view key) const {
  VSP_RETURN_IF_ERROR(optional(key));
  if (const json* found = find_json_member(**payload_.value, key)) return found;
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
  return wrap(key, read_record_list(*value, static_cast<const UpsertMappingRuleInput*>(nullptr)));
}

}  // namespace vesperly
