#include "commands/command_payload.h"

#include <nlohmann/json.hpp>

#include "base/payload_fields.h"

namespace vesperly {

using nlohmann::json;

CommandPayload CommandPayload::of(json value) { return CommandPayload{std::move(value)}; }

CommandPayload CommandPayload::from_text(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return of(json::object());
  Result<json> parsed = parse_payload_json(text);
  if (!parsed.ok()) return bytes();
  return of(std::move(*parsed));
}

}  // namespace vesperly
