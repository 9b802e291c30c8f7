// The payload of an invoke call, which CommandArgs reads its arguments from.
// Thread-safety: a plain value; the JSON value is shared and never changed once made.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/shared_value.h"

namespace vesperly {

// What an invoke call carries as its arguments: a JSON value, or raw bytes (no JSON at all).
struct CommandPayload {
  std::optional<Shared<nlohmann::json>> value;  // none: a raw byte payload

  static CommandPayload bytes() { return CommandPayload{}; }
  static CommandPayload of(nlohmann::json value);
  // The page's text: JSON when it parses (an empty text counts as an object without keys),
  // otherwise raw bytes.
  static CommandPayload from_text(std::string_view text);
};

}  // namespace vesperly
