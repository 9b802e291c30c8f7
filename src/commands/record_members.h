// The untyped reader of the command records: a record listed as its members (key, whether it
// must be present, how a present value is read into it), read from a JSON value in the object form
// (members examined in ascending byte order of their keys, then the first missing required member
// reported) or the array form (members in declared order). Each record's own table is in
// command_record_readers.cc; this unit holds the one loop over them that needs the JSON library.
// Thread-safety: pure functions over the values passed.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace vesperly {

// One member of a record. The record is passed untyped so that one reader serves every record;
// each table gives its members readers that know their record's type.
struct RecordMember {
  std::string_view key;
  bool required;
  // Reads a present value (null included for a required member) into `record`.
  Status (*read)(const nlohmann::json& value, void* record);
  // An optional member whose null is refused rather than read as none.
  bool refuse_null = false;
};

// Reads `value` into `record`, the record `name` with `members` in declared order.
// `min_array_length`: the shortest array form accepted (members past it default when left off).
Status read_record_members(const nlohmann::json& value, std::string_view name,
                           std::span<const RecordMember> members, size_t min_array_length,
                           void* record);

// Visits the elements of an array value in order, stopping at the first failure; a value that is
// no array fails as "invalid type: {found}, expected a sequence".
Status for_each_json_element(const nlohmann::json& value,
                             const std::function<Status(const nlohmann::json&)>& visit);

// A record `R` read through read_record_members.
template <typename R, size_t N>
Result<R> read_members(const nlohmann::json& value, std::string_view name,
                       const RecordMember (&members)[N], size_t min_array_length = N) {
  R record{};
  VSP_RETURN_IF_ERROR(read_record_members(value, name, std::span<const RecordMember>(members, N),
                                          min_array_length, &record));
  return record;
}

// Member readers: each assigns the read value (wrapped in an optional where the field is one).
#define VSP_MEMBER(Record, key, required, field, reader)               \
  RecordMember {                                                       \
    key, required, [](const nlohmann::json& v, void* r) -> Status {    \
      VSP_ASSIGN_OR_RETURN(static_cast<Record*>(r)->field, reader(v)); \
      return Ok();                                                     \
    }                                                                  \
  }

}  // namespace vesperly
