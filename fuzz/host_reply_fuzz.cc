// Fuzz target: what the native messaging host does with a bridge response: the head and the
// (possibly chunked) body are read, and the request id is set on an object reply. A decoded body
// is never longer than the bytes it came from.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/bridge_relay.h"
#include "host/request_id.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string response(reinterpret_cast<const char*>(data), size);
  vesperly::Result<std::string> body = vesperly::response_body(response);
  if (!body.ok()) return 0;
  if (body->size() > response.size()) std::abort();
  std::string reply = vesperly::attach_request_id(*body, "q1");
  (void)vesperly::request_id_of(reply);
  return 0;
}
