// The request id echo of the native messaging host: a request's "requestId" is read from its
// JSON payload and set on the reply, so the extension can match replies to requests; the frames
// that carry them are framing.h's.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesperly {

// The top-level member `name` when the payload is a JSON object holding a string there.
std::optional<std::string> text_member_of(std::string_view payload, std::string_view name);

// The top-level "requestId" when the payload is a JSON object holding a string there.
std::optional<std::string> request_id_of(std::string_view payload);

// The reply with "requestId" set, when it is a JSON object: top-level members in ascending byte
// order, each key once (a repeated key keeps its later value), nested values exactly in the
// order they arrived. Any other reply comes back unchanged.
std::string attach_request_id(std::string_view reply, const std::string& request_id);

}  // namespace vesperly
