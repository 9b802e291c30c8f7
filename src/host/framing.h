// The native messaging wire format between a browser and the host: each message is a 4-byte
// little-endian length and that many bytes of UTF-8 JSON. Inbound frames above 1,048,576 bytes
// end the conversation unread; the host's replies are held to the same size, since a browser
// drops the connection on a larger one. Also the request id echo.
// Thread-safety: the host is single-threaded; these functions keep no state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vesperly {

inline constexpr size_t MAX_NATIVE_MESSAGE_BYTES = 1'048'576;

// One inbound payload, or nothing at the end of the conversation (input ended, a read failed,
// or the length is above the limit, in which case no payload byte is read).
std::optional<std::string> read_message(int fd);

// One outbound frame, written whole. Error: the system's text of the failed write.
Status write_message(int fd, std::string_view payload);

// The top-level member `name` when the payload is a JSON object holding a string there.
std::optional<std::string> text_member_of(std::string_view payload, std::string_view name);

// The top-level "requestId" when the payload is a JSON object holding a string there.
std::optional<std::string> request_id_of(std::string_view payload);

// The reply with "requestId" set, when it is a JSON object: top-level members in ascending byte
// order, each key once (a repeated key keeps its later value), nested values exactly in the
// order they arrived. Any other reply comes back unchanged.
std::string attach_request_id(std::string_view reply, const std::string& request_id);

}  // namespace vesperly
