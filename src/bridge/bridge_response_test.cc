#include "bridge/bridge_response.h"

#include <gtest/gtest.h>

#include "testing/scoped_env.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

TEST(BridgeAllowedOrigin, echoes_only_allowed_extensions_and_loopback_pages) {
  test::TempHome home;
  test::ScopedEnv allowed("VESPERLY_EXTENSION_ALLOWED_ORIGINS", "chrome-extension://abc/");
  struct Row {
    const char* name;
    std::optional<std::string> origin;
    const char* allowed;
  } rows[] = {
      {"none", std::nullopt, "http://127.0.0.1"},
      {"loopback with port", "http://127.0.0.1:5173", "http://127.0.0.1:5173"},
      {"bare localhost", "http://localhost", "http://localhost"},
      {"localhost with port", "http://localhost:3000", "http://localhost:3000"},
      {"longer host name", "http://127.0.0.1.evil.test", "http://127.0.0.1"},
      {"localhost in capitals", "http://LOCALHOST", "http://127.0.0.1"},
      {"https loopback", "https://127.0.0.1", "http://127.0.0.1"},
      {"allowed extension, no slash", "chrome-extension://abc", "chrome-extension://abc"},
      {"allowed extension, slash", "chrome-extension://abc/", "chrome-extension://abc/"},
      {"other extension", "chrome-extension://def/", "http://127.0.0.1"},
      {"any web page", "https://example.com", "http://127.0.0.1"},
      {"null origin", "null", "http://127.0.0.1"},
  };
  for (const Row& row : rows) EXPECT_EQ(bridge_allowed_origin(row.origin), row.allowed) << row.name;
}

TEST(BridgeJsonResponse, writes_compact_sorted_json_and_six_headers_in_order) {
  BridgeReply reply = bridge_json_response(200, nlohmann::json::parse(R"({"b":1,"a":2})"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"a":2,"b":1})");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(reply.headers,
            (Headers{{"Access-Control-Allow-Origin", "http://127.0.0.1"},
                     {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                     {"Access-Control-Allow-Headers", "Content-Type, Authorization, X-Bridge-Secret"},
                     {"Access-Control-Max-Age", "86400"},
                     {"Content-Type", "application/json"},
                     {"Vary", "Origin"}}));
}

}  // namespace
}  // namespace vesperly
