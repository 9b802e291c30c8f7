#include "bridge_server/bridge_http_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vesperly {
namespace {

BridgeReply json_reply(uint16_t status, std::string body) {
  BridgeReply reply;
  reply.status = status;
  reply.headers = {{"Access-Control-Allow-Origin", "http://127.0.0.1"},
                   {"Content-Type", "application/json"}};
  reply.body = std::move(body);
  return reply;
}

// The bytes clients have always been sent: the status line with the standard reason, the reply's
// headers in order, the length, then the Connection token the request's version needs.
TEST(BridgeReplyBytes, each_reply_is_written_as_the_connection_and_version_require) {
  const std::string head =
      "Access-Control-Allow-Origin: http://127.0.0.1\r\nContent-Type: application/json\r\n";
  struct Case {
    const char* name;
    uint16_t status;
    std::string body;
    bool keep_alive;
    unsigned version;
    std::string bytes;
  };
  const Case cases[] = {
      {"kept HTTP/1.1", 200, "{\"ok\":true}", true, 11,
       "HTTP/1.1 200 OK\r\n" + head + "Content-Length: 11\r\n\r\n{\"ok\":true}"},
      {"closed HTTP/1.1", 413, "{}", false, 11,
       "HTTP/1.1 413 Payload Too Large\r\n" + head +
           "Content-Length: 2\r\nConnection: close\r\n\r\n{}"},
      {"kept HTTP/1.0", 200, "", true, 10,
       "HTTP/1.1 200 OK\r\n" + head + "Content-Length: 0\r\nConnection: keep-alive\r\n\r\n"},
      {"closed HTTP/1.0", 501, "{}", false, 10,
       "HTTP/1.1 501 Not Implemented\r\n" + head +
           "Content-Length: 2\r\nConnection: close\r\n\r\n{}"},
      {"no content drops its body and length", 204, "ignored", true, 11,
       "HTTP/1.1 204 No Content\r\n" + head + "\r\n"},
      {"a status with no standard reason", 299, "", true, 11,
       "HTTP/1.1 299 <unknown-status>\r\n" + head + "Content-Length: 0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bridge_reply_bytes(json_reply(c.status, c.body), c.keep_alive, c.version), c.bytes)
        << c.name;
  }
}

TEST(BridgeReplyBytes, an_unreadable_request_gets_a_bare_400_that_closes) {
  EXPECT_EQ(bridge_bad_request_bytes(),
            "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
}

}  // namespace
}  // namespace vesperly
