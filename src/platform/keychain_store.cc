#include "platform/keychain_store.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace vesperly {
namespace {

// The tool's quoting: inside double quotes \" stands for " and \\ for \.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::optional<std::string> keychain_add_command_line(std::string_view account,
                                                     std::string_view service,
                                                     std::string_view secret, KeychainWrite mode) {
  for (std::string_view part : {account, service, secret}) {
    if (part.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
      return std::nullopt;
    }
  }
  return fmt::format("add-generic-password {}-a {} -s {} -w {}\n",
                     mode == KeychainWrite::kAddOrReplace ? "-U " : "", quoted(account),
                     quoted(service), quoted(secret));
}

std::optional<KeychainStoreFailure> keychain_store_generic_password(std::string_view account,
                                                                    std::string_view service,
                                                                    std::string_view secret,
                                                                    KeychainWrite mode) {
  using Kind = KeychainStoreFailure::Kind;
  std::optional<std::string> line = keychain_add_command_line(account, service, secret, mode);
  if (!line) {
    return KeychainStoreFailure{Kind::kRefusedSecret,
                                "the secret holds a line break and cannot be stored"};
  }
  CommandOptions options;
  options.stdin_text = std::move(*line);
  options.bounded_by_pass = false;
  auto out = run_command("security", {"-i"}, options);
  if (!out.ok()) return KeychainStoreFailure{Kind::kNotStarted, out.error()};
  if (out->timed_out)
    return KeychainStoreFailure{Kind::kToolFailed, "security did not answer in time"};
  std::string error_text = utf8_sanitize(out->stderr_text);
  std::string reason(trim_unicode_white_space(error_text));
  if (out->exit_code == 0 && !out->term_signal && reason.empty()) return std::nullopt;
  if (reason.empty()) reason = fmt::format("security exited with status {}", out->exit_code);
  if (out->exit_code == kKeychainDuplicateItem) {
    return KeychainStoreFailure{Kind::kAlreadyExists, std::move(reason)};
  }
  return KeychainStoreFailure{Kind::kToolFailed, std::move(reason)};
}

}  // namespace vesperly
