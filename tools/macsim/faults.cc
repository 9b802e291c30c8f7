#include "faults.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "state.h"

namespace vesperly::macsim {
namespace {

constexpr mode_t kFaultsMode = 0644;

std::string joined_args(const Invocation& call) {
  std::string joined;
  for (const std::string& arg : call.args) {
    if (!joined.empty()) joined.push_back(' ');
    joined += arg;
  }
  return joined;
}

Result<Fault> parse_fault(const nlohmann::json& entry, const std::string& where) {
  Fault fault;
  auto text = [&](const char* name, std::string& out) -> Status {
    auto found = entry.find(name);
    if (found == entry.end()) return Ok();
    if (!found->is_string()) return Error{where + ": \"" + name + "\" must be a text"};
    out = found->get<std::string>();
    return Ok();
  };
  auto number = [&](const char* name, int& out) -> Status {
    auto found = entry.find(name);
    if (found == entry.end()) return Ok();
    if (!found->is_number_integer()) return Error{where + ": \"" + name + "\" must be an integer"};
    out = found->get<int>();
    return Ok();
  };
  VSP_RETURN_IF_ERROR(text("stdout", fault.stdout_text));
  VSP_RETURN_IF_ERROR(text("stderr", fault.stderr_text));
  VSP_RETURN_IF_ERROR(number("sleep_ms", fault.sleep_ms));
  bool only_stdout = entry.contains("stdout") && !entry.contains("stderr");
  fault.exit_status = only_stdout ? 0 : 1;
  VSP_RETURN_IF_ERROR(number("exit", fault.exit_status));
  return fault;
}

// Whether `entry` applies to this call; its "match" must occur in the joined arguments or in the
// standard input the tool read.
Result<bool> applies(const nlohmann::json& entry, const Invocation& call,
                     const std::string& where) {
  if (!entry.is_object()) return Error{where + ": a fault must be an object"};
  auto match = entry.find("match");
  if (match == entry.end()) return true;
  if (!match->is_string()) return Error{where + ": \"match\" must be a text"};
  const std::string needle = match->get<std::string>();
  if (joined_args(call).find(needle) != std::string::npos) return true;
  return call.input && call.input->find(needle) != std::string::npos;
}

// Finds the first applicable fault for the call's tool in `document`. With `count_down`, a counted
// fault loses one use and is removed at its last; the yielded flag tells whether `document`
// changed.
Result<std::optional<Fault>> pick_fault(nlohmann::json& document, const Invocation& call,
                                        const std::string& source, bool count_down, bool& changed) {
  changed = false;
  if (document.is_null()) return std::optional<Fault>();
  if (!document.is_object()) return Error{source + ": not an object"};
  auto tool_entry = document.find(call.tool);
  if (tool_entry == document.end()) return std::optional<Fault>();
  const std::string where = source + ": " + call.tool;
  if (tool_entry->is_object()) *tool_entry = nlohmann::json::array({*tool_entry});
  if (!tool_entry->is_array()) return Error{where + ": not a fault or an array of faults"};
  nlohmann::json& faults = *tool_entry;
  for (size_t i = 0; i < faults.size(); ++i) {
    VSP_ASSIGN_OR_RETURN(bool hit, applies(faults[i], call, where));
    if (!hit) continue;
    VSP_ASSIGN_OR_RETURN(Fault fault, parse_fault(faults[i], where));
    auto count = faults[i].find("count");
    if (count_down && count != faults[i].end()) {
      if (!count->is_number_integer()) return Error{where + ": \"count\" must be an integer"};
      long long left = count->get<long long>();
      if (left <= 0) continue;  // used up by hand
      changed = true;
      if (left == 1) {
        faults.erase(i);
        if (faults.empty()) document.erase(call.tool);
      } else {
        *count = left - 1;
      }
    }
    return std::optional<Fault>(std::move(fault));
  }
  return std::optional<Fault>();
}

}  // namespace

Result<std::optional<Fault>> take_fault(const Invocation& call) {
  if (const char* env = std::getenv("MACSIM_FAULTS"); env != nullptr && *env != '\0') {
    nlohmann::json document = nlohmann::json::parse(env, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return Error{"MACSIM_FAULTS: invalid JSON"};
    bool changed = false;
    VSP_ASSIGN_OR_RETURN(std::optional<Fault> fault,
                         pick_fault(document, call, "MACSIM_FAULTS", false, changed));
    if (fault) return fault;
  }
  std::optional<Fault> picked;
  VSP_RETURN_IF_ERROR(update_json_file(
      call.home / "faults.json", kFaultsMode, /*create=*/false,
      [&](nlohmann::json& document) -> Result<bool> {
        bool changed = false;
        VSP_ASSIGN_OR_RETURN(picked, pick_fault(document, call, "faults.json", true, changed));
        return changed;
      }));
  return picked;
}

int answer_with_fault(const Fault& fault) {
  if (fault.sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault.sleep_ms));
  std::fwrite(fault.stdout_text.data(), 1, fault.stdout_text.size(), stdout);
  std::fwrite(fault.stderr_text.data(), 1, fault.stderr_text.size(), stderr);
  return fault.exit_status;
}

}  // namespace vesperly::macsim
