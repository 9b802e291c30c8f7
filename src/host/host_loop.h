// The native messaging host's main loop: before each message it looks up the bridge secret, then
// reads one frame, answers "auth-token" itself from the keychain, relays everything else to the
// bridge, echoes the request id and writes the framed reply. It ends quietly (no output, status
// 0) when the browser closes the pipe, a read fails or a write fails.
// Thread-safety: one thread; blocks on its input, each tool run and the relay.
#pragma once

#include <string>
#include <string_view>

#include "host/bridge_relay.h"

namespace vesperly {

struct HostIo {
  int input_fd = 0;
  int output_fd = 1;
  RelayTarget relay;
};

// The reply to one inbound payload, framed size checked: {"error":"reply_too_large"} (with the
// request id) in place of a reply the browser could not take.
std::string host_reply(std::string_view payload, const std::optional<std::string>& secret,
                       const RelayTarget& relay);

void run_native_messaging_host(const HostIo& io = {});

}  // namespace vesperly
