// Fuzz target: what a browser writes to the native messaging host: a stream of length-prefixed
// frames, read one by one until the stream ends, each payload's request id read and echoed back
// onto a reply. No payload is longer than the limit or than the bytes that arrived.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "host/framing.h"
#include "host/request_id.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs above the pipe's buffer would block the single-threaded write below.
  if (size > 60'000) return 0;
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  if (size > 0 && write(fds[1], data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fds[1]);
  size_t total = 0;
  while (std::optional<std::string> payload = vesperly::read_message(fds[0])) {
    total += payload->size() + 4;
    if (payload->size() > vesperly::MAX_NATIVE_MESSAGE_BYTES || total > size) std::abort();
    std::optional<std::string> id = vesperly::request_id_of(*payload);
    std::string reply = vesperly::attach_request_id(*payload, id.value_or("q1"));
    // An object reply carries the id afterwards; anything else comes back as it was.
    if (reply != *payload && vesperly::request_id_of(reply) != id.value_or("q1")) std::abort();
  }
  close(fds[0]);
  return 0;
}
