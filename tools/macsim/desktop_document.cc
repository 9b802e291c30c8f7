#include "desktop_document.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "state.h"

namespace vesperly::macsim {
namespace {

using nlohmann::json;

int64_t wall_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Scenario files are shared between machines, so paths into the user's home are written "~/...".
void expand_home(json& value, const std::string& user_home) {
  if (user_home.empty()) return;
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text.rfind("~/", 0) == 0) value = user_home + text.substr(1);
  } else if (value.is_structured()) {
    for (json& item : value) expand_home(item, user_home);
  }
}

// A step's processes given as an object patch the listed processes by name and leave the others
// as they are, so a step only says what changes.
Status patch_processes(const json& patch, const std::string& where, json& desktop) {
  json& processes = desktop["processes"];
  if (processes.is_null()) processes = json::array();
  if (!processes.is_array())
    return Error{where + "processes: the processes so far are not an array"};
  for (const auto& [name, change] : patch.items()) {
    auto found = processes.end();
    for (auto it = processes.begin(); it != processes.end(); ++it) {
      if (it->is_object() && it->value("name", json()) == name) {
        found = it;
        break;
      }
    }
    if (change.is_null()) {
      if (found != processes.end()) processes.erase(found);
      continue;
    }
    if (!change.is_object()) {
      return Error{where + "processes." + name + " must be an object or null"};
    }
    if (found == processes.end()) {
      processes.push_back(json{{"name", name}});
      found = processes.end() - 1;
    }
    found->merge_patch(change);
  }
  return Ok();
}

Status make_front(const json& front, const std::string& where, json& desktop) {
  if (!front.is_string()) return Error{where + "front must be a text"};
  json& processes = desktop["processes"];
  bool named = false;
  if (processes.is_array()) {
    for (json& process : processes) {
      if (!process.is_object()) continue;
      const bool is_front = process.value("name", json()) == front;
      named = named || is_front;
      process["frontmost"] = is_front;
    }
  }
  if (!named) {
    return Error{where + "front names no process: " + front.get<std::string>()};
  }
  return Ok();
}

Status apply_step(const json& step, const std::string& where, const std::string& user_home,
                  json& desktop) {
  if (auto patch = step.find("desktop"); patch != step.end()) {
    if (!patch->is_object()) return Error{where + "desktop must be an object"};
    json change = *patch;
    expand_home(change, user_home);
    if (auto processes = change.find("processes");
        processes != change.end() && processes->is_object()) {
      VSP_RETURN_IF_ERROR(patch_processes(*processes, where + "desktop.", desktop));
      change.erase(processes);
    }
    desktop.merge_patch(change);
  }
  if (auto front = step.find("front"); front != step.end()) {
    VSP_RETURN_IF_ERROR(make_front(*front, where, desktop));
  }
  return Ok();
}

}  // namespace

Status play_scenario(const json& scenario, int64_t elapsed_ms, const std::string& user_home,
                     json& desktop) {
  if (!scenario.is_object()) return Error{"not an object"};
  auto steps = scenario.find("steps");
  if (steps == scenario.end() || !steps->is_array()) {
    return Error{"steps must be an array"};
  }
  double previous_at = 0;
  for (size_t i = 0; i < steps->size(); ++i) {
    const json& step = (*steps)[i];
    const std::string where = "steps[" + std::to_string(i) + "].";
    if (!step.is_object()) return Error{"steps[" + std::to_string(i) + "] must be an object"};
    auto at = step.find("at");
    if (at == step.end() || !at->is_number() || !std::isfinite(at->get<double>()) ||
        at->get<double>() < 0) {
      return Error{where + "at must be a number of seconds, 0 or more"};
    }
    const double at_seconds = at->get<double>();
    // Checked for every step, not only the ones played, so a misordered file fails at once.
    if (at_seconds < previous_at) {
      return Error{where + "at is earlier than the step before it"};
    }
    previous_at = at_seconds;
    if (std::llround(at_seconds * 1000.0) > elapsed_ms) continue;
    VSP_RETURN_IF_ERROR(apply_step(step, where, user_home, desktop));
  }
  return Ok();
}

Result<std::optional<json>> read_desktop_document(const std::filesystem::path& home) {
  VSP_ASSIGN_OR_RETURN(std::optional<json> document, read_json_file(home / "desktop.json"));
  if (!document || !document->is_object()) return document;
  auto name = document->find("scenario");
  if (name == document->end() || name->is_null()) return document;
  if (!name->is_string()) return Error{"desktop.json: scenario must be of another kind"};
  auto started = document->find("scenarioStartedAtMs");
  if (started == document->end() || !started->is_number_integer()) {
    return Error{"desktop.json: a scenario needs scenarioStartedAtMs (an integer)"};
  }
  std::filesystem::path file(name->get<std::string>());
  if (file.is_relative()) file = home / file;
  VSP_ASSIGN_OR_RETURN(std::optional<json> scenario, read_json_file(file));
  if (!scenario) return Error{"scenario " + file.string() + ": no such file"};

  const int64_t elapsed_ms = wall_now_ms() - started->get<int64_t>();
  json desktop = std::move(*document);
  desktop.erase("scenario");
  desktop.erase("scenarioStartedAtMs");
  const char* user_home = std::getenv("HOME");
  Status played =
      play_scenario(*scenario, elapsed_ms, user_home == nullptr ? "" : user_home, desktop);
  if (!played.ok()) return Error{file.filename().string() + ": " + played.error()};
  return std::optional<json>(std::move(desktop));
}

}  // namespace vesperly::macsim
