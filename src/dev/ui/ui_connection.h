// One accepted connection of the console's web server: its requests read one after another
// within the read deadline, each refused, answered or turned into an event stream, and the
// replies written. Accepting, bounding and stopping the connections stays in ui_server.cc.
// Thread-safety: one call per connection, on that connection's own thread; the routes are only
// read and the event hub is locked.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "dev/ui/ui_events.h"
#include "dev/ui/ui_routes_state.h"

namespace vesperly::dev {

// What a connection is served with; the server outlives its connections.
struct UiConnectionContext {
  const UiRoutes* routes;
  UiEventHub* hub;
  uint16_t port;  // the one a request's Host and Origin must name
  std::chrono::milliseconds read_deadline;
  const std::atomic<bool>* stopping;  // ends an event stream at its next wake
};

// Serves requests until the client goes away, a reply closes the connection, a read passes the
// deadline or an event stream ends.
// `socket` is the accepted one, blocking; the caller closes it.
void serve_ui_connection(int socket, const UiConnectionContext& context);

}  // namespace vesperly::dev
