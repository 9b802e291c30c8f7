#include "dev/ui/invoke_body.h"

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace vesperly::dev {

std::optional<InvokeBody> read_invoke_body(std::string_view body) {
  const nlohmann::json call = parse_json_text(body);
  if (!call.is_object()) return std::nullopt;
  const auto cmd = call.find("cmd");
  if (cmd == call.end() || !cmd->is_string()) return std::nullopt;
  InvokeBody read{cmd->get<std::string>(), "{}"};
  if (const auto args = call.find("args"); args != call.end() && !args->is_null()) {
    read.args = json_text(*args);
  }
  return read;
}

}  // namespace vesperly::dev
