// The bridge secret: 64 lowercase hex digits from the system's secure random source, kept in
// memory, renewed lazily by the first reader once it is 604,800 s old, and mirrored into the
// login keychain (account "bridge-secret", service "com.vesperly.desktop") for the native
// messaging host. The state is managed by the application handle, so each run (and each test's
// handle) has its own secret. Also the constant-time comparison the bridge checks headers with.
// Thread-safety: any thread. Readers share the read lock; a renewal happens once, under the
// write lock, and its keychain write runs after that lock is released.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_handle.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/result.h"

namespace vesperly {

inline constexpr uint64_t BRIDGE_SECRET_MAX_AGE_S = 604'800;
inline constexpr const char* kBridgeSecretAccount = "bridge-secret";
inline constexpr const char* kBridgeSecretService = "com.vesperly.desktop";

// Managed per application handle.
struct BridgeSecretState {
  // The current secret; empty until the first call.
  GuardedRw<std::optional<std::string>> secret{LockRank::kBridgeSecret};
  // Whole seconds since the epoch at which the current secret was made; 0 for none. Written only
  // under the write lock of `secret`.
  std::atomic<uint64_t> created_at_s{0};
  // Set when the random source failed before the first secret was made: set-up then had nothing
  // to store, so the first secret made later is stored here.
  std::atomic<bool> first_attempt_failed{false};
  // The first secret of the run, answered while `secret` cannot be used.
  Guarded<std::string> first_secret{LockRank::kBridgeFirstSecret};
  // Test seam: replaces random_hex_32 when set (before the first call).
  std::function<Result<std::string>()> random_source;
};

// 64 lowercase hex digits from 32 bytes of /dev/urandom; an error when the source cannot
// deliver all 32 bytes (no secret is ever made of bytes it did not deliver).
Result<std::string> random_hex_32();
// The same from an open descriptor, repeating short and interrupted reads.
Result<std::string> random_hex_32_from(int fd);

// The current secret, made on the first call and renewed at 604,800 s of age (logging
// "[bridge] rotating bridge secret (age: {}s)" and storing the new one in the keychain). A clock
// set back behind the creation time counts as age 0. When the random source fails, the empty
// text, which no request can present (see bridge_secret_matches); a later call tries again.
std::string current_bridge_secret(const AppHandle& app, const Clock& clock = system_clock());

// Writes the secret to the keychain through "security -i" (never among the arguments). Any
// failure is logged as "[bridge] failed to write bridge secret to keychain: {}"; the caller goes
// on with the in-memory secret.
void store_bridge_secret_in_keychain(std::string_view secret);

// True when `presented` equals `secret`; equal lengths are compared over every byte, so the time
// does not depend on where they differ. An empty secret never matches.
bool bridge_secret_matches(std::string_view secret, std::string_view presented);

}  // namespace vesperly
