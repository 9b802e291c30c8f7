#include "call_log.h"

#include <sys/stat.h>

#include "state.h"

namespace vesperly::macsim {

Status log_call(const Invocation& call, const Tool* tool) {
  std::vector<std::string> args = call.args;
  std::optional<std::string> input = call.input;
  if (tool != nullptr && tool->mask_secrets != nullptr) tool->mask_secrets(args, input);
  nlohmann::ordered_json line;
  line["tool"] = call.tool;
  line["args"] = args;
  line["stdin"] = input ? nlohmann::ordered_json(*input) : nlohmann::ordered_json();
  return append_line(call.home / "calls.log", dump_json(line), 0644);
}

}  // namespace vesperly::macsim
