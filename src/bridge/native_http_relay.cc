#include "bridge/native_http_relay.h"

#include <sys/socket.h>

#include <curl/curl.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "base/json_text.h"
#include "base/utf8.h"


namespace vesperly {
namespace {

using SteadyClock = std::chrono::steady_clock;

// libcurl's process-wide set-up, done before any thread can make a transfer.
[[maybe_unused]] const bool kCurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

// libcurl keeps time-outs in a long of milliseconds and adds them to the current time; past
// this they would overflow. About 24 days, far beyond any page's wait.
constexpr uint64_t kMaxCurlTimeoutMs = std::numeric_limits<int32_t>::max();

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, CurlUrlFree>;
struct CurlEasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, CurlEasyFree>;
struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, CurlListFree>;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return ascii_lower(c); });
  return out;
}
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// RFC 9110 tchar.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

bool visible_ascii_or_tab(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

bool has_url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  CURLUcode rc = curl_url_get(url, part, &text, 0);
  const bool present = rc == CURLUE_OK && text != nullptr && *text != '\0';
  if (text != nullptr) curl_free(text);
  return present;
}

// A "scheme:" address with no "//" after it has no authority and so no host ("mailto:a@b").
bool is_scheme_without_authority(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return text.substr(colon + 1, 2) != "//";
}

std::vector<std::string> gateway_hosts() {
  std::vector<std::string> hosts;
  const char* value = std::getenv("VESPERLY_TELEMETRY_GATEWAY_HOSTS");
  if (value == nullptr || !is_valid_utf8(value)) return hosts;
  std::string_view rest(value);
  for (;;) {
    const size_t comma = rest.find(',');
    std::string_view piece = trim_unicode_white_space(rest.substr(0, comma));
    if (!piece.empty()) hosts.push_back(ascii_lower(piece));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return hosts;
}

// The checks every address gets, the first and each redirect target: no credentials, a host,
// https to an allowed host. Yields the normalised host.
Status check_address(CURLU* url) {
  if (has_url_part(url, CURLUPART_USER) || has_url_part(url, CURLUPART_PASSWORD)) {
    return Error{"native_http_json: credentials in URL are not allowed"};
  }
  std::string host = url_part(url, CURLUPART_HOST, CURLU_PUNYCODE);
  if (host.empty()) host = url_part(url, CURLUPART_HOST);
  if (host.empty()) return Error{"native_http_json: URL host is required"};
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.erase(0, 1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.pop_back();
  host = ascii_lower(host);
  const std::string scheme = ascii_lower(url_part(url, CURLUPART_SCHEME));
  if (!relay_origin_allowed(scheme, host)) {
    return Error{fmt::format("native_http_json: blocked request to disallowed origin '{}://{}'",
                             scheme, host)};
  }
  return Ok();
}

Result<UrlHandle> parse_address(const std::string& text) {
  UrlHandle url(curl_url());
  if (!url) return Error{"native_http_json: invalid url: out of memory"};
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc == CURLUE_OK) return url;
  if (rc == CURLUE_NO_HOST || (rc == CURLUE_BAD_SLASHES && is_scheme_without_authority(text))) {
    return Error{"native_http_json: URL host is required"};
  }
  return Error{fmt::format("native_http_json: invalid url: {}", curl_url_strerror(rc))};
}

// Headers that describe the connection or the framing of the message are the program's to set;
// a page that could set them could smuggle a second request into the connection.
bool is_reserved_header(std::string_view lower_name) {
  return lower_name == "host" || lower_name == "content-length" ||
         lower_name == "transfer-encoding" || lower_name == "connection";
}

// Sent again only to the host the page addressed.
bool is_credential_header(std::string_view lower_name) {
  return lower_name == "authorization" || lower_name == "cookie";
}

Status check_headers(const std::map<std::string, std::string>& headers) {
  for (const auto& [name, value] : headers) {
    if (!is_token(name)) return Error{"invalid header name: not an HTTP token"};
    if (is_reserved_header(ascii_lower(name))) {
      return Error{fmt::format("header \"{}\" is set by the program, not by the page",
                               ascii_lower(name))};
    }
    for (char c : value) {
      const unsigned char byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
        return Error{fmt::format("invalid value of header \"{}\": control characters are not "
                                 "allowed",
                                 ascii_lower(name))};
      }
    }
  }
  return Ok();
}

enum class Phase { kNetwork, kResponse };

struct HopFailure {
  Phase phase = Phase::kNetwork;
  std::string kind;
  std::string description;
  long status = 0;
};

struct Exchange {
  long status = 0;
  std::string body;
  bool body_too_large = false;
  bool head_done = false;
  // The final response's header lines (name as sent, value trimmed), in arrival order.
  std::vector<std::pair<std::string, std::string>> headers;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t bytes = size * count;
  if (exchange->body.size() + bytes > kMaxRelayBodyBytes) {
    exchange->body_too_large = true;
    return 0;  // ends the transfer with a write error
  }
  exchange->body.append(data, bytes);
  return bytes;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t bytes = size * count;
  std::string_view line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response head (an interim 1xx answer comes before the final one).
    exchange->headers.clear();
    const size_t space = line.find(' ');
    exchange->status = space == std::string_view::npos
                           ? 0
                           : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    return bytes;
  }
  if (line.empty()) {
    if (exchange->status >= 200) exchange->head_done = true;
    return bytes;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return bytes;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  exchange->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return bytes;
}

bool is_connect_stage(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

std::string classify_relay_error(CURLcode code, const std::string& description) {
  if (code == CURLE_OPERATION_TIMEDOUT) return "timeout_abort";
  if (is_connect_stage(code)) {
    const std::string lower = ascii_lower(description);
    if (lower.find("dns") != std::string::npos || lower.find("resolve") != std::string::npos) {
      return "dns_or_network";
    }
    return "tls_or_connection";
  }
  return "request_failed";
}

struct Hop {
  CURLU* url;
  const std::string& method;
  const std::map<std::string, std::string>& headers;
  bool send_credentials;
  const std::optional<std::string>& body;
  uint64_t timeout_ms;
  const std::optional<std::string>& ca_file;
};

struct HopOutcome {
  Exchange exchange;
  std::optional<HopFailure> failure;
};

// The connection is made close-on-exec from the start, so no process the program starts (a tool,
// the web view's helpers) holds a connection to the service.
curl_socket_t open_cloexec_socket(void*, curlsocktype, curl_sockaddr* address) {
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// One request and its response, with no redirect followed.
HopOutcome perform(const Hop& hop) {
  HopOutcome outcome;
  Exchange& exchange = outcome.exchange;
  EasyHandle easy(curl_easy_init());
  if (!easy) {
    outcome.failure = HopFailure{Phase::kNetwork, "request_failed", "cannot create a transfer"};
    return outcome;
  }
  CURL* e = easy.get();
  char error_buffer[CURL_ERROR_SIZE] = {};

  HeaderList headers;
  auto add = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown != nullptr) {
      (void)headers.release();
      headers.reset(grown);
    }
  };
  bool page_content_type = false;
  for (const auto& [name, value] : hop.headers) {
    const std::string lower = ascii_lower(name);
    if (!hop.send_credentials && is_credential_header(lower)) continue;
    if (lower == "content-type") page_content_type = true;
    // "name;" is libcurl's way to send a header with an empty value.
    add(value.empty() ? lower + ";" : lower + ": " + value);
  }
  // Nothing the page did not ask for: no form content type, no 100-continue wait.
  if (!page_content_type) add("Content-Type:");
  add("Expect:");

  curl_easy_setopt(e, CURLOPT_CURLU, hop.url);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(hop.timeout_ms));
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, nullptr);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, open_cloexec_socket);
  if (hop.ca_file) curl_easy_setopt(e, CURLOPT_CAINFO, hop.ca_file->c_str());
  if (hop.body) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, hop.body->data());
  }
  if (hop.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (hop.method == "GET" && !hop.body) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (hop.method != "POST" || !hop.body) {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }

  const CURLcode code = curl_easy_perform(e);
  if (code == CURLE_OK) return outcome;
  std::string description = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  if (exchange.body_too_large) {
    outcome.failure = HopFailure{
        Phase::kResponse, "request_failed",
        fmt::format("response body exceeds the limit of {} bytes", kMaxRelayBodyBytes),
        exchange.status};
  } else if (exchange.head_done) {
    outcome.failure = HopFailure{Phase::kResponse, "request_failed", description, exchange.status};
  } else {
    outcome.failure =
        HopFailure{Phase::kNetwork, classify_relay_error(code, description), description};
  }
  return outcome;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> header_value(const Exchange& exchange, std::string_view lower_name) {
  for (const auto& [name, value] : exchange.headers) {
    if (ascii_lower(name) == lower_name) return value;
  }
  return std::nullopt;
}

NativeHttpResponse reply_of(Exchange exchange, std::string final_url) {
  NativeHttpResponse reply;
  reply.status = static_cast<uint16_t>(exchange.status);
  reply.body = utf8_sanitize(exchange.body);
  reply.url = std::move(final_url);
  if (auto type = header_value(exchange, "content-type"); type && visible_ascii_or_tab(*type)) {
    reply.content_type = *type;
  }
  for (auto& [name, value] : exchange.headers) {
    if (visible_ascii_or_tab(value)) reply.headers[ascii_lower(name)] = std::move(value);
  }
  return reply;
}

}  // namespace

const char* service_web_domain() { return VESPERLY_SERVICE_WEB_DOMAIN; }

bool relay_origin_allowed(const std::string& scheme, const std::string& host) {
  if (scheme != "https" || host.empty()) return false;
  const std::string domain = ascii_lower(service_web_domain());
  if (host == domain) return true;
  if (host.size() > domain.size() + 1 &&
      host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
      host[host.size() - domain.size() - 1] == '.') {
    return true;
  }
  const std::vector<std::string> gateways = gateway_hosts();
  return std::find(gateways.begin(), gateways.end(), host) != gateways.end();
}

Result<NativeHttpResponse> native_http_json(const AppHandle& app, const NativeHttpRequest& request) {
  return native_http_json(app, request, RelayTrust{});
}

Result<NativeHttpResponse> native_http_json(const AppHandle&, const NativeHttpRequest& request,
                                            const RelayTrust& trust) {
  const std::string method = ascii_upper(request.method);
  const std::string& url_text = request.url;
  const uint64_t timeout_ms = request.timeout_ms.value_or(kDefaultRelayTimeoutMs);
  const auto started = SteadyClock::now();
  auto elapsed_ms = [&] {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() -
                                                                             started);
    return std::max<int64_t>(0, spent.count());
  };
  auto network_failure = [&](const std::string& kind, const std::string& description) {
    return Error{fmt::format(
        "Could not reach Vesperly web while requesting {}. {} [kind={} phase=network method={} "
        "url={} durationMs={}]",
        url_text, description, kind, method, url_text, elapsed_ms())};
  };

  VSP_ASSIGN_OR_RETURN(UrlHandle url, parse_address(url_text));
  VSP_RETURN_IF_ERROR(check_address(url.get()));
  if (!is_token(method)) return Error{"invalid method: invalid HTTP method"};

  // Nothing is sent when a header could not be sent as given.
  if (auto headers = check_headers(request.headers); !headers.ok()) {
    return network_failure("request_failed", headers.error());
  }
  const auto deadline =
      started + std::chrono::milliseconds(std::min(timeout_ms, kMaxCurlTimeoutMs));

  const std::string first_host = ascii_lower(url_part(url.get(), CURLUPART_HOST));
  std::string hop_method = method;
  std::optional<std::string> hop_body = request.body;
  for (int hop = 0;; ++hop) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - SteadyClock::now());
    // libcurl reads 0 as "no limit"; here it is a limit already reached.
    if (left.count() <= 0) {
      return network_failure("timeout_abort", curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    }
    const bool same_host = ascii_lower(url_part(url.get(), CURLUPART_HOST)) == first_host;
    HopOutcome outcome = perform(Hop{url.get(), hop_method, request.headers, same_host, hop_body,
                                     static_cast<uint64_t>(left.count()), trust.ca_file});
    if (outcome.failure) {
      const HopFailure& failure = *outcome.failure;
      if (failure.phase == Phase::kNetwork) {
        return network_failure(failure.kind, failure.description);
      }
      return Error{fmt::format(
          "Failed reading Vesperly response body. {} [kind=request_failed phase=response "
          "method={} url={} durationMs={} status={}]",
          failure.description, method, url_text, elapsed_ms(), failure.status)};
    }
    Exchange* exchange = &outcome.exchange;
    auto location = header_value(*exchange, "location");
    if (!is_redirect(exchange->status) || !location) {
      return reply_of(std::move(*exchange), url_part(url.get(), CURLUPART_URL));
    }
    if (hop >= kMaxRelayRedirects) {
      return network_failure("request_failed",
                             fmt::format("more than {} redirects", kMaxRelayRedirects));
    }
    // Resolved against the current address, then held to the same rules as the first one.
    if (curl_url_set(url.get(), CURLUPART_URL, location->c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK) {
      return network_failure("request_failed", "the redirect names no valid address");
    }
    VSP_RETURN_IF_ERROR(check_address(url.get()));
    // A 303, and a 301 or 302 after a POST, turn into a GET without a body, as browsers do.
    if ((exchange->status == 303 && hop_method != "HEAD") ||
        ((exchange->status == 301 || exchange->status == 302) && hop_method == "POST")) {
      hop_method = "GET";
      hop_body.reset();
    }
  }
}

std::string serialize_native_http_response(const NativeHttpResponse& response) {
  JsonObjectWriter headers;
  for (const auto& [name, value] : response.headers) headers.add(name, value);
  return JsonObjectWriter()
      .add("status", response.status)
      .add("body", response.body)
      .add("url", response.url)
      .add("contentType", response.content_type)
      .add_raw("headers", headers.text())
      .text();
}

}  // namespace vesperly
