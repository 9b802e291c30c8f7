// The host's keychain reads: a generic password found with the keychain tool, its standard input
// empty (never the browser's frames) and its outputs captured (nothing reaches the host's own
// standard error). Thread-safety: any thread; blocks while the tool runs.
#pragma once

#include <optional>
#include <string>

namespace vesperly {

// The password, UTF-8 repaired and trimmed of white space; nothing when the tool cannot start,
// does not exit with 0, or prints only white space.
std::optional<std::string> keychain_password(const std::string& account, const std::string& service);

}  // namespace vesperly
