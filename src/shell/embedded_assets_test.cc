#include "shell/embedded_assets.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "shell/generated_context.h"
#include "platform/own_program.h"

namespace vesperly {

const EmbeddedAssetData& fixture_asset_data();

namespace {

const std::filesystem::path kDist = beside_own_program(VESPERLY_FIXTURE_DIST);

std::string file_bytes(const std::filesystem::path& relative) {
  std::ifstream in(kDist / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The hash as the shell's users compute it: openssl dgst -sha256 -binary | base64.
std::string openssl_hash(const std::filesystem::path& relative) {
  const std::string command = "openssl dgst -sha256 -binary '" + (kDist / relative).string() +
                              "' | base64 -w0";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[128];
  while (pipe && fgets(buf, sizeof buf, pipe)) out += buf;
  if (pipe) pclose(pipe);
  return "'sha256-" + out + "'";
}

class AssetsTest : public ::testing::Test {
 protected:
  EmbeddedAssetTable table{fixture_asset_data()};
};

struct LookupCase {
  const char* name;
  const char* path;
  const char* key;
  const char* type;
};

class LookupTest : public AssetsTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LookupTest, follows_the_lookup_order) {
  auto served = lookup_asset(table, GetParam().path);
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->key, GetParam().key);
  EXPECT_EQ(served->content_type, GetParam().type);
  EXPECT_EQ(served->bytes, file_bytes(std::string(GetParam().key).substr(1)));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LookupTest,
    ::testing::Values(
        LookupCase{"root", "/", "/index.html", "text/html"},
        LookupCase{"empty", "", "/index.html", "text/html"},
        LookupCase{"route", "/desktop-agent", "/index.html", "text/html"},
        LookupCase{"nested_unknown", "/x/y", "/index.html", "text/html"},
        LookupCase{"script", "/assets/index-T3stF1x0.js", "/assets/index-T3stF1x0.js",
                   "text/javascript"},
        LookupCase{"style", "/assets/index-Styl3F1x.css", "/assets/index-Styl3F1x.css",
                   "text/css"},
        LookupCase{"escaped", "/assets/lazy%2DLazy0001.js", "/assets/lazy-Lazy0001.js",
                   "text/javascript"},
        LookupCase{"trailing_slash", "/vesperly-logo-dark.svg/", "/vesperly-logo-dark.svg",
                   "image/svg+xml"},
        LookupCase{"sound", "/sounds/vesperly-alert.mp3", "/sounds/vesperly-alert.mp3",
                   "audio/mpeg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssetsTest, stores_every_file_compressed_and_hashes_every_script) {
  EXPECT_EQ(table.size(), 6u);
  EXPECT_FALSE(table.get("/nope").has_value());
  EXPECT_FALSE(table.get("index.html").has_value());  // keys begin with "/"
  for (const auto& [key, compressed] : table.iterate()) {
    EXPECT_EQ(key.front(), '/');
    EXPECT_FALSE(compressed.empty());
  }
  const std::vector<std::string> hashes = table.page_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 2u);
  EXPECT_EQ(hashes, table.page_hashes("/not-a-page.html"));
  for (const char* script : {"assets/index-T3stF1x0.js", "assets/lazy-Lazy0001.js"}) {
    const std::string expected = openssl_hash(script);
    EXPECT_EQ(expected.size(), 53u);
    EXPECT_NE(std::find(hashes.begin(), hashes.end(), expected), hashes.end()) << script;
  }
}

TEST_F(AssetsTest, the_index_policy_holds_the_directives_in_order_with_every_script_hash) {
  const std::string base = content_security_policy(build_service_hosts());
  const std::string policy = policy_with_script_hashes(base, table.page_hashes("/index.html"));
  std::vector<std::string> names;
  size_t at = 0;
  while (at < policy.size()) {
    const size_t end = policy.find("; ", at);
    const std::string directive = policy.substr(at, end == std::string::npos ? end : end - at);
    names.push_back(directive.substr(0, directive.find(' ')));
    if (directive.rfind("script-src", 0) == 0) {
      EXPECT_EQ(directive.find("script-src 'self' 'sha256-"), 0u) << directive;
      for (const std::string& hash : table.page_hashes("/index.html")) {
        EXPECT_NE(directive.find(hash), std::string::npos);
      }
    }
    if (end == std::string::npos) break;
    at = end + 2;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "script-src", "connect-src",
                                             "img-src", "style-src", "font-src", "worker-src",
                                             "frame-src"}));
  EXPECT_EQ(policy.back(), 'e');  // no semicolon after the last directive ("... *.signin.example")
}

TEST(PercentEscapes, decode_and_replace_invalid_bytes) {
  EXPECT_EQ(decode_percent_escapes("/a%20b%2F"), "/a b/");
  EXPECT_EQ(decode_percent_escapes("/%ff"), "/\xef\xbf\xbd");
  EXPECT_EQ(decode_percent_escapes("/%zz%4"), "/%zz%4");
}

}  // namespace
}  // namespace vesperly
