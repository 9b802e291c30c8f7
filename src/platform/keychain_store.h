// Stores a generic password in the login keychain through the keychain tool's interactive mode:
// the command line, secret included, travels on the tool's standard input and never among the
// arguments of a process, where other users could read it. The secret is quoted by the tool's
// rules (a backslash or a double quote escaped), so it stays one value; a secret holding a line
// break or a NUL byte is refused, since it would end the command line and start another.
// Thread-safety: safe from any thread; blocks while the tool runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/command_runner.h"

namespace vesperly {

// Whether a store replaces an item that already exists ("-U") or fails on it instead, which lets
// a creator find out that another process was first.
enum class KeychainWrite { kAddOrReplace, kAddOnly };

// The keychain tool's exit status for "the specified item already exists".
inline constexpr int kKeychainDuplicateItem = 45;

// The one interactive command line (ending in a line feed) that adds (or updates) the item, or
// nothing when the secret holds a line feed, a carriage return or a NUL byte.
std::optional<std::string> keychain_add_command_line(
    std::string_view account, std::string_view service, std::string_view secret,
    KeychainWrite mode = KeychainWrite::kAddOrReplace);

// Why a store did not succeed: the command line could not be formed (a refused secret), the tool
// could not be started, or it ran and reported a failure.
struct KeychainStoreFailure {
  // kAlreadyExists: an add-only store met an existing item (the tool's status 45).
  enum class Kind { kRefusedSecret, kNotStarted, kToolFailed, kAlreadyExists };
  Kind kind = Kind::kToolFailed;
  // kRefusedSecret: a fixed description; kNotStarted: the system's error text; kToolFailed: the
  // tool's standard error, UTF-8 repaired and trimmed ("security did not answer in time" after a
  // time-out, "security exited with status N" when it printed nothing).
  std::string text;
};

// Runs "security -i" with the command line on its standard input. A run counts as failed when the
// tool does not exit with 0 in time or writes anything to its standard error.
std::optional<KeychainStoreFailure> keychain_store_generic_password(
    std::string_view account, std::string_view service, std::string_view secret,
    KeychainWrite mode = KeychainWrite::kAddOrReplace);

}  // namespace vesperly
