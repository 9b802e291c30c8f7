#include "activity/key_list.h"

#include <algorithm>
#include <utility>

#include "base/json_text.h"

namespace vesperly {

std::optional<std::vector<std::string>> strict_key_list(std::string_view stored) {
  auto elements = read_json_text_array(stored);
  if (!elements) return std::nullopt;
  std::vector<std::string> keys;
  keys.reserve(elements->size());
  for (std::optional<std::string>& element : *elements) {
    if (!element) return std::nullopt;
    keys.push_back(std::move(*element));
  }
  return keys;
}

std::vector<std::string> parse_key_list(std::string_view stored) {
  return strict_key_list(stored).value_or(std::vector<std::string>{});
}

std::string key_list_text(const std::vector<std::string>& keys) {
  return json_string_array_text(keys);
}

std::string json_string_form(std::string_view key) { return json_string_text(key); }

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
