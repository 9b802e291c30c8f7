// Builds the value form of one record: a JSON object whose members are added in ascending byte
// order of their names, so each lands at the end of the member map with no search and no
// temporary name-value pair. A member added out of order still lands in its place, only slower.
// ValueTextWriter (value_text_writer.h) streams the same record's text without the tree.
// Thread-safety: plain builders used by one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "metadata/value_text_writer.h"

namespace vesperly {

// A record's optional text member: its text, or null when absent (in either JSON tree type).
template <typename Json>
Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

class JsonMembers {
 public:
  JsonMembers() : value_(nlohmann::json::object()) {}

  JsonMembers& add(std::string_view name, nlohmann::json value) {
    auto& members = value_.get_ref<nlohmann::json::object_t&>();
    members.emplace_hint(members.end(), std::string(name), std::move(value));
    return *this;
  }

  nlohmann::json take() { return std::move(value_); }

 private:
  nlohmann::json value_;
};

}  // namespace vesperly
