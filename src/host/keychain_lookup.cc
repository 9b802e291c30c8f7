#include "host/keychain_lookup.h"

#include "platform/command_runner.h"
#include "base/utf8.h"

namespace vesperly {

std::optional<std::string> keychain_password(const std::string& account,
                                             const std::string& service) {
  Result<CommandOutput> ran = run_command(
      "security", {"find-generic-password", "-a", account, "-s", service, "-w"});
  if (!ran.ok() || !ran->succeeded()) return std::nullopt;
  std::string text = utf8_sanitize(ran->stdout_text);
  std::string trimmed(trim_unicode_white_space(text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace vesperly
