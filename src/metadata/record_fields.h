// Strict reading of the resolver's stored records: a record is a JSON object whose members are
// taken by exact name (others ignored), or a JSON array holding exactly its member values in
// member order. Missing and null are the same for optional members; required ones fail on both.
// Thread-safety: views over a caller's JSON value; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "metadata/vocabulary.h"

namespace vesperly {

class RecordFields {
 public:
  // Fails unless `value` is an object, or an array of exactly names.size() elements.
  static Result<RecordFields> open(const nlohmann::json& value,
                                   std::span<const std::string_view> names, std::string_view what);

  // The member at `index` of the names given to open(), or null when it is missing.
  const nlohmann::json* get(size_t index) const;
  // The member, present and not null, or the failure naming it.
  Result<const nlohmann::json*> required(size_t index) const;

  Result<std::string> text(size_t index) const;
  Result<std::optional<std::string>> optional_text(size_t index) const;
  Result<bool> boolean(size_t index) const;
  Result<int64_t> int64(size_t index) const;
  Result<std::optional<uint32_t>> optional_uint32(size_t index) const;
  // Any JSON number, narrowed to 32 bits.
  Result<float> float32(size_t index) const;
  Result<std::vector<std::string>> text_list(size_t index) const;

  template <typename Enum>
  Result<Enum> enumeration(size_t index) const {
    VSP_ASSIGN_OR_RETURN(const nlohmann::json* value, required(index));
    return read_enum<Enum>(*value);
  }
  template <typename Enum>
  Result<std::optional<Enum>> optional_enumeration(size_t index) const {
    return read_optional_enum<Enum>(get(index));
  }

  Error wrong(size_t index, std::string_view problem) const;

 private:
  RecordFields(const nlohmann::json& value, std::span<const std::string_view> names,
               std::string_view what)
      : value_(&value), names_(names), what_(what) {}

  const nlohmann::json* value_;
  std::span<const std::string_view> names_;
  std::string_view what_;
};

}  // namespace vesperly
