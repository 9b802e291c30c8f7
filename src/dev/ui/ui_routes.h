// What the console's web server answers, request by request, once a connection has read one:
// the checks that a request comes from the console's own page and carries its token, and the
// answers of POST /invoke, GET /shell and the asset files (ui_server.h describes the routes).
// The connection handling itself (reads, writes, the event streams) stays in ui_server.cc.
// Thread-safety: pure functions over the request, and a routes value read by every connection
// thread (invoke_command_and_wait and the console shell lock what they share).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include "dev/ui/console_shell.h"
#include "platform/app_handle.h"

namespace vesperly::dev {

using UiRequest = boost::beast::http::request<boost::beast::http::string_body>;
using UiResponse = boost::beast::http::response<boost::beast::http::string_body>;

// The decoded parameters of the target's query (after '?', before '#').
std::map<std::string, std::string> query_of(std::string_view target);
// Compares in constant time; an empty expected token matches nothing.
bool same_token(std::string_view given, std::string_view expected);
// {"error": text} with `status`, keeping the request's keep-alive.
UiResponse ui_error_reply(const UiRequest& req, boost::beast::http::status status,
                          std::string_view text);
// The refusal (403) of a request that does not come from the console's own page, if it does not.
std::optional<UiResponse> foreign_request(const UiRequest& req, uint16_t port);

struct UiRoutes {
  AppHandle app;
  std::string token;
  std::filesystem::path root;  // canonical
  std::shared_ptr<ConsoleShell> shell;
};

// The answer to a request for `path` other than /events: /invoke, /shell, or a file of the root.
UiResponse answer_ui_request(const UiRoutes& routes, const UiRequest& req, std::string_view path);

}  // namespace vesperly::dev
