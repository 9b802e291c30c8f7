// Builds the value form of one record: a JSON object whose members are added in ascending byte
// order of their names, so each lands at the end of the member map with no search and no
// temporary name-value pair. A member added out of order still lands in its place, only slower.
// Thread-safety: a plain builder used by one thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace vesperly {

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
