// The native messaging wire format between a browser and the host: each message is a 4-byte
// little-endian length and that many bytes of UTF-8 JSON. Inbound frames above 1,048,576 bytes
// end the conversation unread; the host's replies are held to the same size, since a browser
// drops the connection on a larger one. The request id echo is request_id.h.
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

}  // namespace vesperly
