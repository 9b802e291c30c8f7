#include "dev/ui/ui_routes.h"

#include <cctype>
#include <iterator>
#include <map>
#include <utility>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include "commands/invoke.h"
#include "dev/ui/invoke_body.h"
#include "dev/ui/ui_assets.h"
#include "dev/ui/ui_replies.h"

namespace vesperly::dev {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using Request = UiRequest;
using Response = UiResponse;

std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else if (text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The decoded parameters of the target's query (after '?', before '#').
std::map<std::string, std::string> query_of(std::string_view target) {
  std::map<std::string, std::string> params;
  const size_t q = target.find('?');
  if (q == std::string_view::npos) return params;
  std::string_view rest = target.substr(q + 1);
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos)
    rest = rest.substr(0, hash);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    const size_t eq = pair.find('=');
    std::string key = percent_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1));
    params.emplace(std::move(key), std::move(value));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return params;
}

// Compares in constant time; an empty expected token matches nothing.
bool same_token(std::string_view given, std::string_view expected) {
  if (expected.empty() || given.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < given.size(); ++i) diff |= given[i] ^ expected[i];
  return diff == 0;
}

bool names_this_server(std::string_view host, uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool token_header_matches(const UiRoutes& routes, const Request& req) {
  const auto header = req.find("X-Vesperly-Ui-Token");
  return header != req.end() &&
         same_token(std::string_view(header->value().data(), header->value().size()), routes.token);
}

Response serve_shell(const UiRoutes& routes, const Request& req) {
  if (!token_header_matches(routes, req)) {
    return ui_error_reply(req, http::status::unauthorized, "missing or wrong ui token");
  }
  if (req.method() != http::verb::get) {
    return ui_error_reply(req, http::status::method_not_allowed, "GET only");
  }
  return ui_reply(req, http::status::ok, "application/json", routes.shell->state_json());
}

Response serve_invoke(const UiRoutes& routes, const Request& req) {
  if (!token_header_matches(routes, req)) {
    return ui_error_reply(req, http::status::unauthorized, "missing or wrong ui token");
  }
  if (req.method() != http::verb::post) {
    return ui_error_reply(req, http::status::method_not_allowed, "POST only");
  }
  std::optional<InvokeBody> call =
      read_invoke_body(std::string_view(req.body().data(), req.body().size()));
  if (!call) {
    return ui_error_reply(req, http::status::bad_request,
                          "body must be a JSON object with a text member \"cmd\"");
  }
  std::string window = "main";
  const auto target = std::string_view(req.target().data(), req.target().size());
  if (auto params = query_of(target); params.count("window")) {
    window = params["window"];
  } else if (auto referer = req.find(http::field::referer); referer != req.end()) {
    auto from_page = query_of(std::string_view(referer->value().data(), referer->value().size()));
    if (from_page.count("window")) window = from_page["window"];
  }
  Result<std::string> result = invoke_command_and_wait(
      routes.app, InvokeCall{std::move(call->cmd), std::move(call->args), window});
  if (!result.ok()) return ui_error_reply(req, http::status::unprocessable_entity, result.error());
  return ui_reply(req, http::status::ok, "application/json", std::move(result).value());
}

Response serve_file(const UiRoutes& routes, const Request& req, std::string_view path) {
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    return ui_error_reply(req, http::status::method_not_allowed, "GET only");
  }
  UiAsset asset = read_ui_asset(routes.root, percent_decode(path));
  if (asset.found == UiAsset::Found::kBadPath) {
    return ui_error_reply(req, http::status::bad_request, "bad path");
  }
  if (asset.found == UiAsset::Found::kNotFound) {
    return ui_error_reply(req, http::status::not_found, "not found");
  }
  Response res = ui_reply(req, http::status::ok, asset.content_type, std::move(asset.content));
  if (req.method() == http::verb::head) res.body().clear();
  return res;
}

}  // namespace

std::optional<UiResponse> foreign_request(const UiRequest& req, uint16_t port) {
  auto [first, last] = req.equal_range(http::field::host);
  if (first == last || std::next(first) != last ||
      !names_this_server(std::string_view(first->value().data(), first->value().size()), port)) {
    return closing_ui_reply(
        ui_error_reply(req, http::status::forbidden, "request for another host"));
  }
  for (auto [origin, end] = req.equal_range(http::field::origin); origin != end; ++origin) {
    const std::string_view value(origin->value().data(), origin->value().size());
    constexpr std::string_view kScheme = "http://";
    if (value.substr(0, kScheme.size()) != kScheme ||
        !names_this_server(value.substr(kScheme.size()), port)) {
      return closing_ui_reply(
          ui_error_reply(req, http::status::forbidden, "request from another origin"));
    }
  }
  return std::nullopt;
}

UiResponse answer_ui_request(const UiRoutes& routes, const UiRequest& req, std::string_view path) {
  if (path == "/invoke") return serve_invoke(routes, req);
  if (path == "/shell") return serve_shell(routes, req);
  return serve_file(routes, req, path);
}

UiResponse ui_body_too_large_reply(const UiRequest& req) {
  return closing_ui_reply(ui_error_reply(req, http::status::payload_too_large, "body too large"));
}

std::optional<UiResponse> event_stream_refusal(const UiRoutes& routes, const UiRequest& req) {
  auto params = query_of(std::string_view(req.target().data(), req.target().size()));
  std::string given = params.count("uiToken") ? params["uiToken"] : "";
  if (auto header = req.find("X-Vesperly-Ui-Token"); header != req.end()) {
    given = std::string(header->value().data(), header->value().size());
  }
  if (same_token(given, routes.token)) return std::nullopt;
  return closing_ui_reply(
      ui_error_reply(req, http::status::unauthorized, "missing or wrong ui token"));
}

}  // namespace vesperly::dev
