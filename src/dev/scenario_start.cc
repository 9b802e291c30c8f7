#include "dev/scenario_start.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace vesperly::dev {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

Result<json> read_json(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{path.string() + ": cannot be read"};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json document = parse_json_text(text);
  if (document.is_discarded()) return Error{path.string() + ": invalid JSON"};
  return document;
}

}  // namespace

Result<fs::path> find_scenario(const std::string& name, const fs::path& scenario_dir) {
  std::error_code error;
  if (fs::is_regular_file(name, error)) return fs::absolute(name, error);
  const fs::path named = scenario_dir / (name + ".json");
  if (name.find('/') == std::string::npos && fs::is_regular_file(named, error)) return named;
  return Error{"no scenario named " + name + " (looked in " + scenario_dir.string() + ")"};
}

Result<StartedScenario> start_scenario(const fs::path& file, int64_t now_ms) {
  const char* macsim_home = std::getenv("MACSIM_HOME");
  if (macsim_home == nullptr || *macsim_home == '\0') {
    return Error{"MACSIM_HOME is not set; point it at the simulator's state folder"};
  }
  VSP_ASSIGN_OR_RETURN(json scenario, read_json(file));
  StartedScenario started;
  started.file = file;
  if (!scenario.is_object() || !scenario.contains("steps") || !scenario["steps"].is_array()) {
    return Error{file.string() + ": steps must be an array"};
  }
  started.description = scenario.value("description", std::string());
  for (const json& step : scenario["steps"]) {
    if (!step.is_object() || !step.contains("at") || !step["at"].is_number()) {
      return Error{file.string() + ": every step needs its offset \"at\" in seconds"};
    }
    started.steps.push_back(ScenarioStep{std::llround(step["at"].get<double>() * 1000.0),
                                         step.value("label", std::string())});
  }

  const fs::path desktop_path = fs::path(macsim_home) / "desktop.json";
  json desktop = json::object();
  std::error_code error;
  if (fs::exists(desktop_path, error)) {
    VSP_ASSIGN_OR_RETURN(desktop, read_json(desktop_path));
    if (!desktop.is_object()) desktop = json::object();
  }
  desktop["scenario"] = file.string();
  desktop["scenarioStartedAtMs"] = now_ms;
  // Written aside and renamed, so a tool reading the desktop meanwhile sees the old or the new
  // file, never half of one. The aside file's name is this writer's own: two starts at once
  // would otherwise write, and rename away, each other's.
  std::string temporary = desktop_path.string() + ".tmp.XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return Error{temporary + ": " + std::generic_category().message(errno)};
  const std::string text = desktop.dump(2) + '\n';
  bool written = true;
  for (size_t at = 0; written && at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) at += static_cast<size_t>(n);
  }
  written = ::close(fd) == 0 && written;
  if (written) fs::rename(temporary, desktop_path, error);
  if (!written || error) {
    const std::string cause = written ? desktop_path.string() + ": " + error.message()
                                      : temporary + ": cannot be written";
    fs::remove(temporary, error);
    return Error{cause};
  }
  return started;
}

}  // namespace vesperly::dev
