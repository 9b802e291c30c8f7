// Fuzz target: the bridge's request path. The input is one HTTP request as a client would send
// it; it is parsed with the server's parser and limits and answered through the routes. The
// word BRIDGE_SECRET in the input is replaced by the run's secret, so inputs reach the routes
// behind the secret test.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "activity/block_queries.h"
#include "bridge/bridge_secret.h"
#include "bridge/device_id.h"
#include "bridge/extension_state.h"
#include "bridge_server/bridge_routes.h"
#include "bridge_server/bridge_server.h"
#include "bridge_server/bridge_session.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using namespace vesperly;

struct Harness {
  Harness() {
    // An empty home: no browser profiles to scan, no tools on PATH (device_id answers
    // "unknown" once, the keychain reads fail at once).
    home = std::filesystem::temp_directory_path() / ("bridge-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("PATH", home.c_str(), 1);
    context.app = app;
    context.state = &state;
    context.blocks_range = [](int64_t, int64_t, const BlockSink& out) -> Status {
      ActivityBlock block;
      block.local_block_id = "b";
      block.source_type = "browser";
      out(std::move(block));
      return Ok();
    };
    secret = current_bridge_secret(app);
    device_id(app);
  }
  std::filesystem::path home;
  AppHandle app;
  ExtensionState state;
  BridgeContext context;
  std::string secret;
};

// Made once by the fuzzer's initialisation, before the first input.
Harness* the_harness = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  the_harness = new Harness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = *the_harness;
  std::string input(reinterpret_cast<const char*>(data), size);
  for (size_t at = input.find("BRIDGE_SECRET"); at != std::string::npos;
       at = input.find("BRIDGE_SECRET", at + h.secret.size())) {
    input.replace(at, 13, h.secret);
  }
  http::request_parser<http::string_body> parser;
  parser.eager(true);
  parser.header_limit(kBridgeHeaderLimit);
  parser.body_limit(BRIDGE_MAX_BODY_BYTES);
  beast::error_code ec;
  parser.put(boost::asio::buffer(input), ec);
  if (ec || !parser.is_header_done()) return 0;
  const auto& request = parser.get();
  BridgeRequestHead head;
  head.method = std::string(request.method_string());
  head.target = std::string(request.target());
  for (const auto& field : request) {
    head.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  if (auto length = parser.content_length()) head.content_length = *length;
  BridgeReply reply = answer_bridge_request(head, request.body(), h.context);
  // Every reply carries the six headers and a known status.
  if (reply.headers.size() != 6) std::abort();
  switch (reply.status) {
    case 200: case 204: case 400: case 403: case 404: case 413: case 500: break;
    default: std::abort();
  }
  return 0;
}
