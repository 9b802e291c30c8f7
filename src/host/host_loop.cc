#include "host/host_loop.h"

#include "base/json_text.h"
#include "host/framing.h"
#include "host/keychain_lookup.h"
#include "host/request_id.h"

namespace vesperly {
namespace {

bool is_auth_token_request(std::string_view payload) {
  return text_member_of(payload, "type") == "auth-token";
}

std::string token_reply() {
  return JsonObjectWriter()
      .add("token", keychain_password("default", "vesperly-desktop-auth"))
      .text();
}

}  // namespace

std::string host_reply(std::string_view payload, const std::optional<std::string>& secret,
                       const RelayTarget& relay) {
  const std::optional<std::string> request_id = request_id_of(payload);
  std::string reply;
  if (is_auth_token_request(payload)) {
    reply = token_reply();
  } else {
    Result<std::string> relayed = relay_to_bridge(payload, secret, relay);
    reply = relayed.ok() ? std::move(relayed).value() : R"({"error":"bridge_unavailable"})";
  }
  if (request_id) reply = attach_request_id(reply, *request_id);
  if (reply.size() > MAX_NATIVE_MESSAGE_BYTES) {
    reply = R"({"error":"reply_too_large"})";
    if (request_id) reply = attach_request_id(reply, *request_id);
  }
  return reply;
}

void run_native_messaging_host(const HostIo& io) {
  for (;;) {
    std::optional<std::string> secret = keychain_password("bridge-secret", "com.vesperly.desktop");
    std::optional<std::string> payload = read_message(io.input_fd);
    if (!payload) return;
    if (!write_message(io.output_fd, host_reply(*payload, secret, io.relay)).ok()) return;
  }
}

}  // namespace vesperly
