#include "activity/key_list.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace vesperly {

std::vector<std::string> parse_key_list(std::string_view stored) {
  // Without exceptions the reader yields a discarded value for invalid JSON (bad UTF-8 included).
  const nlohmann::json parsed = nlohmann::json::parse(stored, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return {};
  std::vector<std::string> keys;
  keys.reserve(parsed.size());
  for (const auto& element : parsed) {
    if (!element.is_string()) return {};
    keys.push_back(element.get_ref<const std::string&>());
  }
  return keys;
}

std::string key_list_text(const std::vector<std::string>& keys) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& key : keys) array.push_back(key);
  return json_text(array);
}

std::string json_string_form(std::string_view key) {
  return json_text(nlohmann::json(std::string(key)));
}

bool key_list_contains(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void append_unique_key(std::vector<std::string>& keys, std::string_view key) {
  if (!key_list_contains(keys, key)) keys.emplace_back(key);
}

void remove_key(std::vector<std::string>& keys, std::string_view key) {
  keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
}

}  // namespace vesperly
