#include "shell/launch_agent.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "base/utf8.h"
#include "platform/command_runner.h"

namespace vesperly {
namespace {

std::optional<std::string> valid_utf8_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> user_id() {
  if (auto uid = valid_utf8_env("UID")) return uid;
  auto out = run_command("id", {"-u"});
  if (!out.ok() || !out->succeeded()) return std::nullopt;
  std::string text = utf8_sanitize(out->stdout_text);
  return std::string(trim_unicode_white_space(text));
}

bool plist_exists_or_false() {
  auto exists = launch_agent_plist_exists();
  return exists.ok() && *exists;
}

}  // namespace

Result<std::filesystem::path> launch_agent_plist_path() {
  auto home = valid_utf8_env("HOME");
  if (!home) return Error{"HOME not set"};
  return std::filesystem::path(*home) / "Library/LaunchAgents" /
         (std::string(kLaunchAgentLabel) + ".plist");
}

Result<bool> launch_agent_plist_exists() {
  VSP_ASSIGN_OR_RETURN(auto path, launch_agent_plist_path());
  std::error_code ec;
  bool exists = std::filesystem::exists(path, ec);
  return exists && !ec;
}

bool launch_agent_loaded() {
  std::optional<std::string> uid = user_id();
  if (!uid || uid->empty()) return plist_exists_or_false();
  auto out = run_command("launchctl", {"print", "gui/" + *uid + "/" + kLaunchAgentLabel});
  if (!out.ok()) return plist_exists_or_false();
  return out->succeeded();
}

}  // namespace vesperly
