#include "metadata/record_fields.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace vesperly {

using nlohmann::json;

Result<RecordFields> RecordFields::open(const json& value, std::span<const std::string_view> names,
                                        std::string_view what) {
  if (value.is_array() && value.size() != names.size()) {
    return Error{std::string(what) + ": array form must hold " + std::to_string(names.size()) +
                 " values"};
  }
  if (!value.is_object() && !value.is_array()) {
    return Error{std::string(what) + ": must be an object"};
  }
  return RecordFields(value, names, what);
}

const json* RecordFields::get(size_t index) const {
  if (value_->is_array()) return &(*value_)[index];
  auto it = value_->find(names_[index]);
  return it == value_->end() ? nullptr : &*it;
}

Error RecordFields::wrong(size_t index, std::string_view problem) const {
  return Error{std::string(what_) + "." + std::string(names_[index]) + ": " + std::string(problem)};
}

Result<const json*> RecordFields::required(size_t index) const {
  const json* value = get(index);
  if (value == nullptr || value->is_null()) return wrong(index, "missing");
  return value;
}

Result<std::string> RecordFields::text(size_t index) const {
  VSP_ASSIGN_OR_RETURN(const json* value, required(index));
  if (!value->is_string()) return wrong(index, "must be a string");
  return value->get<std::string>();
}

Result<std::optional<std::string>> RecordFields::optional_text(size_t index) const {
  const json* value = get(index);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return wrong(index, "must be a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<bool> RecordFields::boolean(size_t index) const {
  VSP_ASSIGN_OR_RETURN(const json* value, required(index));
  if (!value->is_boolean()) return wrong(index, "must be a boolean");
  return value->get<bool>();
}

Result<int64_t> RecordFields::int64(size_t index) const {
  VSP_ASSIGN_OR_RETURN(const json* value, required(index));
  if (value->is_number_unsigned()) {
    if (value->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return wrong(index, "out of range");
    }
    return static_cast<int64_t>(value->get<uint64_t>());
  }
  if (!value->is_number_integer()) return wrong(index, "must be an integer");
  return value->get<int64_t>();
}

Result<std::optional<uint32_t>> RecordFields::optional_uint32(size_t index) const {
  const json* value = get(index);
  if (value == nullptr || value->is_null()) return std::optional<uint32_t>();
  if (value->is_number_unsigned()) {
    if (value->get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
      return wrong(index, "out of range");
    }
    return std::optional<uint32_t>(static_cast<uint32_t>(value->get<uint64_t>()));
  }
  if (!value->is_number_integer()) return wrong(index, "must be an integer");
  const int64_t number = value->get<int64_t>();
  if (number < 0 || number > std::numeric_limits<uint32_t>::max()) {
    return wrong(index, "out of range");
  }
  return std::optional<uint32_t>(static_cast<uint32_t>(number));
}

Result<float> RecordFields::float32(size_t index) const {
  VSP_ASSIGN_OR_RETURN(const json* value, required(index));
  if (!value->is_number()) return wrong(index, "must be a number");
  return static_cast<float>(value->get<double>());
}

Result<std::vector<std::string>> RecordFields::text_list(size_t index) const {
  VSP_ASSIGN_OR_RETURN(const json* value, required(index));
  if (!value->is_array()) return wrong(index, "must be an array");
  std::vector<std::string> texts;
  texts.reserve(value->size());
  for (const json& element : *value) {
    if (!element.is_string()) return wrong(index, "elements must be strings");
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

}  // namespace vesperly
