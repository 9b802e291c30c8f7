// What the console's web server answers, request by request, once a connection has read one:
// the checks that a request comes from the console's own page and carries its token, and the
// answers of POST /invoke, GET /shell and the asset files (ui_server.h describes the routes).
// The replies' form is ui_replies.h; the connection itself (its reads, writes and event
// streams) is ui_connection.cc.
// Thread-safety: pure functions over the request, and a routes value read by every connection
// thread (invoke_command_and_wait and the console shell lock what they share).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dev/ui/ui_messages.h"
#include "dev/ui/ui_routes_state.h"

namespace vesperly::dev {

// The refusal (403, closing the connection) of a request that does not come from the console's
// own page, if it does not.
std::optional<UiResponse> foreign_request(const UiRequest& req, uint16_t port);
// The answer (413, closing the connection) to a request whose body is past the limit.
UiResponse ui_body_too_large_reply(const UiRequest& req);

// The answer to a request for `path` other than /events: /invoke, /shell, or a file of the root.
UiResponse answer_ui_request(const UiRoutes& routes, const UiRequest& req, std::string_view path);
// The refusal (401, closing the connection) of a GET /events without the token in its
// X-Vesperly-Ui-Token header or, lacking the header, its uiToken query parameter.
std::optional<UiResponse> event_stream_refusal(const UiRoutes& routes, const UiRequest& req);

}  // namespace vesperly::dev
