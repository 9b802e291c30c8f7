// The store's passphrase as the keychain holds it (account kDbKeyAccount, service the bundle
// identifier): looked up once per process, or made for a store that has none yet under a lock
// beside the store, and never made anew for a store that already holds data. Used by db_open.
// Thread-safety: safe from any thread; the passphrase this process knows is behind its own guard.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "platform/app_handle.h"

namespace vesperly {

inline constexpr const char* kDbKeyAccount = "db-encryption-key";

// The passphrase of the store at `store`, or the error that stopped it: the keychain's
// ("db_key_lookup: ", "db_key_generate: ", "db_key_store: "), the lock's, or "db_key_missing: "
// for a store that holds data while the keychain holds no passphrase.
Result<std::string> store_passphrase(const AppHandle& app, const std::filesystem::path& store);

// The set-up's part of this unit in the runtime of `app`: the passphrase's state (none known).
void install_store_passphrase_part(const AppHandle& app);

}  // namespace vesperly
