// Lists of keys kept in one database column (registry aliases, evidence days and sources):
// compact JSON arrays of texts. A stored text that is not such an array reads as an empty list,
// and membership is always a test on whole elements, never on a substring of the stored text.
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperly {

// The elements of a stored list, or nothing when the text is not a JSON array of texts (invalid
// JSON, another kind, or an array holding anything but texts).
std::optional<std::vector<std::string>> strict_key_list(std::string_view stored);

// The elements of a stored list; invalid JSON, another JSON kind, or an array holding anything
// but texts gives an empty list.
std::vector<std::string> parse_key_list(std::string_view stored);

// Compact JSON ("[\"a\",\"b\"]"), non-ASCII characters as themselves; invalid UTF-8 is replaced,
// never thrown on.
std::string key_list_text(const std::vector<std::string>& keys);

// The key as one JSON string, quotes included: the form in which it stands inside a stored list.
std::string json_string_form(std::string_view key);

bool key_list_contains(const std::vector<std::string>& keys, std::string_view key);

// Appends `key` unless an element already equals it byte for byte.
void append_unique_key(std::vector<std::string>& keys, std::string_view key);

// Removes every element equal to `key`, keeping the order of the others.
void remove_key(std::vector<std::string>& keys, std::string_view key);

}  // namespace vesperly
