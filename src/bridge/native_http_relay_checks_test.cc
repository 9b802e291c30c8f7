// The relay's checks before any connection: the origins it allows, and the addresses and methods
// it refuses with their texts.
#include "bridge/native_http_relay.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "testing/scoped_env.h"

namespace vesperly {
namespace {

constexpr const char* kGatewayHostsVariable = "VESPERLY_TELEMETRY_GATEWAY_HOSTS";

struct OriginCase {
  const char* name;
  const char* scheme;
  const char* host;
  const char* gateways;  // nullptr: unset
  bool allowed;
};

void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }

class RelayOriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(RelayOriginTest, allows_the_service_its_subdomains_and_the_listed_gateways_over_https) {
  test::ScopedEnv gateways(kGatewayHostsVariable,
                           GetParam().gateways ? std::optional<std::string>(GetParam().gateways)
                                               : std::nullopt);
  EXPECT_EQ(relay_origin_allowed(GetParam().scheme, GetParam().host), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Origins, RelayOriginTest,
    ::testing::Values(
        OriginCase{"service_domain", "https", "vesperly.example", nullptr, true},
        OriginCase{"www_form", "https", "www.vesperly.example", nullptr, true},
        OriginCase{"two_labels_below", "https", "a.b.vesperly.example", nullptr, true},
        OriginCase{"domain_glued_onto_a_label", "https", "evilvesperly.example", nullptr, false},
        OriginCase{"plain_http", "http", "vesperly.example", nullptr, false},
        OriginCase{"gateway_trimmed_and_lower_cased", "https", "gw.test",
                   " Other.Test , ,GW.test ", true},
        OriginCase{"gateway_over_http", "http", "gw.test", "gw.test", false},
        OriginCase{"gateway_entry_with_a_port", "https", "gw.test", "gw.test:443", false},
        OriginCase{"gateway_entry_with_a_scheme", "https", "gw.test", "https://gw.test", false},
        OriginCase{"ipv6_gateway_without_brackets", "https", "::1", "::1", true},
        OriginCase{"empty_variable", "https", "gw.test", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Address checks run before any connection: a refused address is never requested.
struct RefusedCase {
  const char* name;
  const char* url;
  const char* method;
  const char* gateways;
  std::string error;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RelayRefusalTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RelayRefusalTest, refuses_with_the_checks_text) {
  test::ScopedEnv gateways(kGatewayHostsVariable,
                           GetParam().gateways ? std::optional<std::string>(GetParam().gateways)
                                               : std::nullopt);
  NativeHttpRequest request;
  request.url = GetParam().url;
  request.method = GetParam().method;
  auto reply = native_http_json(AppHandle(), request);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, RelayRefusalTest,
    ::testing::Values(
        RefusedCase{"http_to_the_service", "http://vesperly.example/api", "GET", nullptr,
                    "native_http_json: blocked request to disallowed origin "
                    "'http://vesperly.example'"},
        RefusedCase{"user_before_the_allow_list", "https://me@elsewhere.test/", "GET", nullptr,
                    "native_http_json: credentials in URL are not allowed"},
        RefusedCase{"password_without_user", "https://:secret@vesperly.example/", "GET", nullptr,
                    "native_http_json: credentials in URL are not allowed"},
        RefusedCase{"mailto_has_no_host", "mailto:a@b", "GET", nullptr,
                    "native_http_json: URL host is required"},
        RefusedCase{"glued_host_named_whole", "https://EvilVesperly.example:8443/x", "GET",
                    nullptr,
                    "native_http_json: blocked request to disallowed origin "
                    "'https://evilvesperly.example'"},
        RefusedCase{"ipv6_named_without_brackets", "https://[::1]:9/", "GET", nullptr,
                    "native_http_json: blocked request to disallowed origin 'https://::1'"},
        RefusedCase{"bad_port", "https://vesperly.example:99999/", "GET", nullptr,
                    "native_http_json: invalid url: Port number was not a decimal number between "
                    "0 and 65535"},
        RefusedCase{"empty_method_after_the_address", "https://vesperly.example/", "", nullptr,
                    "invalid method: invalid HTTP method"},
        RefusedCase{"method_with_a_space", "https://vesperly.example/", "GE T", nullptr,
                    "invalid method: invalid HTTP method"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesperly
