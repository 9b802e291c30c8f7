// The payload of an invoke call as the commands read it: a JSON value, or the raw bytes of a page
// text that is no JSON.
#include "commands/command_args.h"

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
