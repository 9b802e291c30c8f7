// Test support for the console's server: one request written and its reply read by Beast's own
// writer and reader, so a test file need not compile them for every request it makes.
// Not part of the product. Thread-safety: each call opens its own connection; call from any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/beast/http/verb.hpp>

namespace vesperly::test {

struct UiReply {
  unsigned status = 0;
  std::string content_type;
  std::string body;
};

// Sends `method target` to 127.0.0.1:`port` with the Host `host`, then each of `headers`, the UI
// token and Referer when not empty, and the body as JSON when not empty; returns the reply.
UiReply ui_request(uint16_t port, const std::string& host, boost::beast::http::verb method,
                   const std::string& target, const std::string& body, const std::string& token,
                   const std::string& referer,
                   const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace vesperly::test
