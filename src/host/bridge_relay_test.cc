#include "host/bridge_relay.h"

#include <gtest/gtest.h>

#include "testing/canned_bridge_test_support.h"

namespace vesperly {
namespace {

TEST(BridgeRequestHead, is_exactly_the_relay_head_with_and_without_a_secret) {
  EXPECT_EQ(bridge_request_head(17, std::string("s3cret")),
            "POST /native HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "X-Bridge-Secret: s3cret\r\nContent-Length: 17\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(bridge_request_head(0, std::nullopt),
            "POST /native HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST(DecodeChunked, decodes_whole_bodies_and_fails_on_anything_cut_short) {
  struct Row {
    const char* name;
    std::string data;
    std::optional<std::string> body;  // none: failure
  } rows[] = {
      {"one chunk then the end", "5\r\nhello\r\n0\r\n\r\n", "hello"},
      {"two chunks, hex in capitals, plus sign", "+3\r\nabc\r\nA\r\n0123456789\r\n0\r\n", "abc0123456789"},
      {"trailer ignored", "1\r\nx\r\n0\r\nX-Trailer: y\r\n\r\n", "x"},
      {"no zero-size chunk", "5\r\nhello\r\n", std::nullopt},
      {"chunk announced longer than the data", "a\r\nhello", std::nullopt},
      {"data end right after a chunk", "5\r\nhello", std::nullopt},
      {"chunk extension", "5;name=v\r\nhello\r\n0\r\n\r\n", std::nullopt},
      {"empty size line", "\r\nhello\r\n", std::nullopt},
      {"negative size", "-5\r\nhello\r\n0\r\n\r\n", std::nullopt},
      {"size past 64 bits", "10000000000000000\r\n", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const Row& row : rows) {
    Result<std::string> decoded = decode_chunked(row.data);
    if (row.body) {
      ASSERT_TRUE(decoded.ok()) << row.name << ": " << decoded.error();
      EXPECT_EQ(*decoded, *row.body) << row.name;
    } else {
      EXPECT_FALSE(decoded.ok()) << row.name;
    }
  }
}

TEST(ResponseBody, takes_the_body_whatever_the_status_and_decodes_chunked_heads) {
  struct Row {
    const char* name;
    std::string response;
    std::optional<std::string> body;
  } rows[] = {
      {"refusal body is the reply", "HTTP/1.1 403 Forbidden\r\nContent-Length: 9\r\n\r\n{\"a\":1}", "{\"a\":1}"},
      {"chunked in any letter case", "HTTP/1.1 200 OK\r\nTransfer-ENCODING: Chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", "ok"},
      {"no space after the colon is not chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding:chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       "2\r\nok\r\n0\r\n\r\n"},
      {"truncated chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nhello", std::nullopt},
      {"empty body", "HTTP/1.1 200 OK\r\n\r\n", ""},
      {"three bytes", "HTT", std::nullopt},
      {"head never ends", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", std::nullopt},
      {"head not utf-8", "HTTP/1.1 200 \xff\r\n\r\nbody", std::nullopt},
  };
  for (const Row& row : rows) {
    Result<std::string> body = response_body(row.response);
    if (row.body) {
      ASSERT_TRUE(body.ok()) << row.name << ": " << body.error();
      EXPECT_EQ(*body, *row.body) << row.name;
    } else {
      EXPECT_FALSE(body.ok()) << row.name;
    }
  }
}

TEST(RelayToBridge, sends_the_payload_byte_for_byte_and_reads_to_the_end) {
  test::CannedBridge bridge({"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\nnot json back",
                                "HTTP/1.1 200 OK\r\n\r\n"});
  RelayTarget target{.port = bridge.port()};
  Result<std::string> body = relay_to_bridge("not json {", std::string("abc"), target);
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(*body, "not json back");
  Result<std::string> empty = relay_to_bridge("", std::nullopt, target);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
  auto requests = bridge.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], bridge_request_head(10, std::string("abc")) + "not json {");
  EXPECT_EQ(requests[1], bridge_request_head(0, std::nullopt));
}

TEST(RelayToBridge, a_bridge_that_is_not_running_is_a_failure) {
  RelayTarget target{.port = test::CannedBridge::closed_port()};
  EXPECT_FALSE(relay_to_bridge("{}", std::nullopt, target).ok());
}

}  // namespace
}  // namespace vesperly
