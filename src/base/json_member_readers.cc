// The strict member readers of json_text.h: a member looked up by exact name and read as one
// kind, or the reason it cannot be. Apart from the parser, which they do not need.
#include "base/json_text.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace vesperly {
namespace {

using nlohmann::json;

// The member, or nullptr when it is missing or null. Fails when `object` is no object.
Result<const json*> find_member(const json& object, const char* name) {
  if (!object.is_object()) return Error{std::string("not an object, reading \"") + name + "\""};
  auto found = object.find(name);
  if (found == object.end() || found->is_null()) return static_cast<const json*>(nullptr);
  return &*found;
}

Error wrong_kind(const char* name, const char* kind) {
  return Error{std::string("member \"") + name + "\" is not " + kind};
}

Error missing(const char* name) { return Error{std::string("member \"") + name + "\" is missing"}; }

template <typename T>
Result<T> required(Result<std::optional<T>> read, const char* name) {
  if (!read.ok()) return Error{std::move(read).error()};
  if (!read->has_value()) return missing(name);
  return std::move(**read);
}

}  // namespace

Result<std::optional<std::string>> read_optional_string(const json& object, const char* name) {
  VSP_ASSIGN_OR_RETURN(const json* member, find_member(object, name));
  if (member == nullptr) return std::optional<std::string>{};
  if (!member->is_string()) return wrong_kind(name, "a text");
  return std::optional<std::string>{member->get_ref<const std::string&>()};
}

Result<std::string> read_required_string(const json& object, const char* name) {
  return required(read_optional_string(object, name), name);
}

Result<std::optional<bool>> read_optional_bool(const json& object, const char* name) {
  VSP_ASSIGN_OR_RETURN(const json* member, find_member(object, name));
  if (member == nullptr) return std::optional<bool>{};
  if (!member->is_boolean()) return wrong_kind(name, "a boolean");
  return std::optional<bool>{member->get<bool>()};
}

Result<bool> read_required_bool(const json& object, const char* name) {
  return required(read_optional_bool(object, name), name);
}

Result<std::optional<int64_t>> read_optional_int64(const json& object, const char* name) {
  VSP_ASSIGN_OR_RETURN(const json* member, find_member(object, name));
  if (member == nullptr) return std::optional<int64_t>{};
  if (member->is_number_unsigned()) {
    const auto value = member->get<json::number_unsigned_t>();
    if (value > static_cast<json::number_unsigned_t>(std::numeric_limits<int64_t>::max())) {
      return wrong_kind(name, "a signed 64-bit integer");
    }
    return std::optional<int64_t>{static_cast<int64_t>(value)};
  }
  if (!member->is_number_integer()) return wrong_kind(name, "an integer");
  return std::optional<int64_t>{member->get<json::number_integer_t>()};
}

Result<int64_t> read_required_int64(const json& object, const char* name) {
  return required(read_optional_int64(object, name), name);
}

Result<std::optional<float>> read_optional_float(const json& object, const char* name) {
  VSP_ASSIGN_OR_RETURN(const json* member, find_member(object, name));
  if (member == nullptr) return std::optional<float>{};
  if (!member->is_number()) return wrong_kind(name, "a number");
  return std::optional<float>{static_cast<float>(member->get<double>())};
}

Result<float> read_required_float(const json& object, const char* name) {
  return required(read_optional_float(object, name), name);
}

}  // namespace vesperly
