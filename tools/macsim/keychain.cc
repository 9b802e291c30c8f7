#include "keychain.h"

#include <sys/stat.h>

#include "state.h"

namespace vesperly::macsim {
namespace {

constexpr mode_t kKeychainMode = 0600;

std::filesystem::path keychain_path(const std::filesystem::path& home) {
  return home / "keychain.json";
}

bool matches(const nlohmann::json& item, const std::optional<std::string>& account,
             const std::optional<std::string>& service) {
  if (!item.is_object()) return false;
  auto field_is = [&item](const char* name, const std::optional<std::string>& wanted) {
    if (!wanted) return true;
    auto found = item.find(name);
    return found != item.end() && found->is_string() && found->get<std::string>() == *wanted;
  };
  return field_is("account", account) && field_is("service", service);
}

// The items array of a keychain document, made when the file was absent or empty.
Result<nlohmann::json*> items_of(nlohmann::json& document) {
  if (document.is_null()) document = {{"items", nlohmann::json::array()}};
  if (!document.is_object()) return Error{"keychain.json: not an object"};
  nlohmann::json& items = document["items"];
  if (items.is_null()) items = nlohmann::json::array();
  if (!items.is_array()) return Error{"keychain.json: \"items\" is not an array"};
  return &items;
}

std::string text_field(const nlohmann::json& item, const char* name) {
  auto found = item.find(name);
  return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

Result<std::optional<KeychainItem>> find_keychain_item(const std::filesystem::path& home,
                                                       const std::optional<std::string>& account,
                                                       const std::optional<std::string>& service) {
  VSP_ASSIGN_OR_RETURN(std::optional<nlohmann::json> document, read_json_file(keychain_path(home)));
  if (!document) return std::optional<KeychainItem>();
  VSP_ASSIGN_OR_RETURN(nlohmann::json * items, items_of(*document));
  for (const nlohmann::json& item : *items) {
    if (matches(item, account, service)) {
      return std::optional<KeychainItem>(KeychainItem{
          text_field(item, "account"), text_field(item, "service"), text_field(item, "secret")});
    }
  }
  return std::optional<KeychainItem>();
}

Result<AddOutcome> add_keychain_item(const std::filesystem::path& home, const KeychainItem& item,
                                     bool update) {
  AddOutcome outcome = AddOutcome::kAdded;
  VSP_RETURN_IF_ERROR(update_json_file(
      keychain_path(home), kKeychainMode, /*create=*/true,
      [&](nlohmann::json& document) -> Result<bool> {
        VSP_ASSIGN_OR_RETURN(nlohmann::json * items, items_of(document));
        for (nlohmann::json& existing : *items) {
          if (!matches(existing, item.account, item.service)) continue;
          if (!update) {
            outcome = AddOutcome::kAlreadyExists;
            return false;
          }
          existing["secret"] = item.secret;
          outcome = AddOutcome::kUpdated;
          return true;
        }
        items->push_back(
            {{"account", item.account}, {"service", item.service}, {"secret", item.secret}});
        return true;
      }));
  return outcome;
}

Result<bool> delete_keychain_item(const std::filesystem::path& home,
                                  const std::optional<std::string>& account,
                                  const std::optional<std::string>& service) {
  bool deleted = false;
  VSP_RETURN_IF_ERROR(update_json_file(keychain_path(home), kKeychainMode, /*create=*/false,
                                       [&](nlohmann::json& document) -> Result<bool> {
                                         if (document.is_null()) return false;
                                         VSP_ASSIGN_OR_RETURN(nlohmann::json * items,
                                                              items_of(document));
                                         for (auto it = items->begin(); it != items->end(); ++it) {
                                           if (matches(*it, account, service)) {
                                             items->erase(it);
                                             deleted = true;
                                             return true;
                                           }
                                         }
                                         return false;
                                       }));
  return deleted;
}

}  // namespace vesperly::macsim
