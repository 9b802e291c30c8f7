// The sign-in token of the cloud service, kept as a generic password of the login keychain
// (account "default", service "vesperly-desktop-auth"), with a cache owned by the application's
// runtime that spares a keychain run on most reads: a token read or stored serves for 30,000 ms;
// absence is never cached. The token travels only on the keychain tool's standard input, never as
// an argument. Thread-safety: every function from any thread. The cache's reader-writer lock is
// taken after any database lock and never before one; a cache refresh runs the tool under its write
// lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "platform/app_handle.h"

namespace vesperly {

inline constexpr int64_t AUTH_TOKEN_CACHE_TTL_MS = 30'000;
inline constexpr const char* kAuthTokenAccount = "default";
inline constexpr const char* kAuthTokenService = "vesperly-desktop-auth";

// The keychain's token trimmed of white space, uncached; nothing when absent, blank or unreadable.
std::optional<std::string> read_auth_token_from_keychain();

// The cached token while fresh, else the keychain's (then cached with the time the read ended).
std::optional<std::string> cached_auth_token(const AppHandle& app,
                                             const Clock& clock = system_clock());

bool has_stored_auth_token(const AppHandle& app, const Clock& clock = system_clock());

// Stores `token` exactly as given in the keychain, marks `app`'s boot snapshot dirty and caches the
// token. Errors: "set_auth_token: {}" when the tool cannot be started or the token holds a line
// break; the tool's trimmed standard error, without prefix, when it reports a failure (the cache
// is then left as it was).
Result<bool> set_auth_token_blocking(const AppHandle& app, const std::string& token,
                                     const Clock& clock = system_clock());

// Deletes the keychain item (an absent item counts as deleted), marks `app`'s boot snapshot dirty
// and empties the cache. Errors: "clear_auth_token: {}" when the tool cannot be started; the tool's
// trimmed standard error for any other failure, leaving the cache and the snapshot alone.
Status delete_auth_token_from_keychain(const AppHandle& app);

// The interface's reads: the cached token, and "Bearer {}" with it (nothing without a token).
std::optional<std::string> get_auth_token_blocking(const AppHandle& app,
                                                   const Clock& clock = system_clock());
std::optional<std::string> get_auth_header_blocking(const AppHandle& app,
                                                    const Clock& clock = system_clock());

// The set-up's part of this unit in the runtime of `app`: the empty token cache.
void install_auth_token_part(const AppHandle& app);

}  // namespace vesperly
