// The host's relay of one extension message to the desktop program's loopback bridge: a new
// TCP connection to 127.0.0.1 for each message, an HTTP/1.1 POST "/native" with the bridge
// secret when one was found, the response read to the end of the stream and its body returned
// (decoded when chunked). The status line is not interpreted: a refusal's body is the reply.
// Thread-safety: any thread; keeps no state.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vesperly {

struct RelayTarget {
  uint16_t port = 47391;
  std::chrono::milliseconds connect_timeout{2'000};
  std::chrono::milliseconds read_timeout{5'000};
};

// The request head for a body of `body_length` bytes.
std::string bridge_request_head(size_t body_length, const std::optional<std::string>& secret);

// The body after a chunked head. Fails on a malformed size line, on data that end before the
// zero-size chunk, and on a chunk cut short: a partial body is never taken for the whole.
Result<std::string> decode_chunked(std::string_view data);

// The body of a complete response as received; fails on fewer than 4 bytes, no blank line, a
// head that is not UTF-8 or a chunked body that does not decode.
Result<std::string> response_body(std::string_view response);

// Sends `payload` and returns the response body. Every failure (refused, time-out, reset, an
// unreadable response) is an error; the caller answers "bridge_unavailable".
Result<std::string> relay_to_bridge(std::string_view payload,
                                    const std::optional<std::string>& secret,
                                    const RelayTarget& target = {});

}  // namespace vesperly
