// The simulated login keychain: generic-password items in MACSIM_HOME/keychain.json, mode 0600,
// {"items":[{"account":..,"service":..,"secret":..}]} in the order they were added.
// Thread-safety: each operation locks the file itself (see state.h); safe across processes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace vesperly::macsim {

struct KeychainItem {
  std::string account;
  std::string service;
  std::string secret;
};

enum class AddOutcome { kAdded, kUpdated, kAlreadyExists };

// The first item matching both; an absent account or service matches any.
Result<std::optional<KeychainItem>> find_keychain_item(const std::filesystem::path& home,
                                                       const std::optional<std::string>& account,
                                                       const std::optional<std::string>& service);

// Adds an item; an existing item with the same account and service is updated when `update`,
// else left as it is (kAlreadyExists).
Result<AddOutcome> add_keychain_item(const std::filesystem::path& home, const KeychainItem& item,
                                     bool update);

// Removes the first matching item; false when there was none.
Result<bool> delete_keychain_item(const std::filesystem::path& home,
                                  const std::optional<std::string>& account,
                                  const std::optional<std::string>& service);

}  // namespace vesperly::macsim
