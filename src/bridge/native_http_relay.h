// The HTTPS relay of the web interface: the page's requests to the service leave through the
// program, which checks every address (the first and each redirect hop) against the allow-list
// (the service's web domain and its subdomains, plus VESPERLY_TELEMETRY_GATEWAY_HOSTS read per
// call; https only), refuses credentials in the address, unsafe methods and header texts, sends
// the request with a total time limit and answers the reply record. Nothing is logged.
// Thread-safety: stateless; safe from any thread, several calls at once. Blocks while it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/app_handle.h"
#include "base/result.h"

namespace vesperly {

// The argument record of native_http_json, as the page sends it (member "request").
struct NativeHttpRequest {
  std::string url;
  std::string method;                         // any letter case
  std::map<std::string, std::string> headers;  // absent: empty
  std::optional<std::string> body;             // sent as its bytes
  std::optional<uint64_t> timeout_ms;          // absent: kDefaultRelayTimeoutMs
};

// The reply record; written by serialize_native_http_response in this member order.
struct NativeHttpResponse {
  uint16_t status = 0;  // every status is a reply, 4xx and 5xx included
  std::string body;     // invalid UTF-8 replaced by U+FFFD
  std::string url;      // the final address, after the redirects followed
  std::optional<std::string> content_type;     // only when visible ASCII and tabs
  std::map<std::string, std::string> headers;  // lower-case names; the last usable value wins
};

inline constexpr uint64_t kDefaultRelayTimeoutMs = 30'000;
// Redirect hops followed by hand, each checked like the first address.
inline constexpr int kMaxRelayRedirects = 10;
// Response bodies past this fail in the response phase instead of filling memory.
inline constexpr size_t kMaxRelayBodyBytes = 32 * 1024 * 1024;

// The service's web domain, the build setting SERVICE_WEB_DOMAIN that the interface is built for.
const char* service_web_domain();

// Whether a request may go to `host` (already lower case, IPv6 without brackets) by `scheme`.
bool relay_origin_allowed(const std::string& scheme, const std::string& host);

// The body of the invoke command native_http_json. Errors are the relay's one-line texts:
// "native_http_json: invalid url: ...", "native_http_json: credentials in URL are not allowed",
// "native_http_json: URL host is required", "native_http_json: blocked request to disallowed
// origin 'SCHEME://HOST'", "invalid method: invalid HTTP method", and the network and response
// frames ("... [kind=K phase=network method=M url=U durationMs=D]", "... [kind=request_failed
// phase=response method=M url=U durationMs=D status=S]").
Result<NativeHttpResponse> native_http_json(const AppHandle& app, const NativeHttpRequest& request);

// Which certificate authorities a relay call trusts. The program's calls trust the system's
// public ones; only a caller that made its own authority (a test's HTTPS server) names it, and
// nothing read at run time (an environment variable, a setting) can replace them.
struct RelayTrust {
  std::optional<std::string> ca_file;
};
Result<NativeHttpResponse> native_http_json(const AppHandle& app, const NativeHttpRequest& request,
                                            const RelayTrust& trust);

// The reply object {"status","body","url","contentType","headers"}, compact.
std::string serialize_native_http_response(const NativeHttpResponse& response);

}  // namespace vesperly
