#include "dev/ui/ui_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>

#include "dev/ui/ui_replies.h"
#include "dev/ui/ui_request_reader.h"
#include "dev/ui/ui_routes.h"

namespace vesperly::dev {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

constexpr int kSendTimeoutSeconds = 10;
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);

// Writes all of `bytes`. A send that gives up at the send time-out with nothing sent waits for
// room and goes on; any other failure ends the write.
bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) {
      bytes.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd room{socket, POLLOUT, 0};
    if (::poll(&room, 1, -1) < 0) return false;
  }
  return true;
}

bool write_reply(int socket, const UiResponse& res) {
  return send_all(socket, ui_reply_bytes(res));
}

// Streams events until the client goes away.
void serve_events(int socket, const UiRequest& req, const UiConnectionContext& context) {
  if (std::optional<UiResponse> refusal = event_stream_refusal(*context.routes, req)) {
    write_reply(socket, *refusal);
    return;
  }
  std::shared_ptr<Subscriber> subscriber = context.hub->subscribe();
  bool open = send_all(socket,
                       "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                       "Cache-Control: no-store\r\nConnection: close\r\n\r\n: connected\n\n");
  while (open && !context.stopping->load()) {
    std::deque<std::string> ready;
    {
      std::unique_lock<std::mutex> lock(subscriber->mutex);
      subscriber->changed.wait_for(
          lock, kKeepAliveEvery, [&] { return !subscriber->queue.empty() || subscriber->closed; });
      if (subscriber->closed) return;
      ready.swap(subscriber->queue);
    }
    if (ready.empty()) ready.push_back(": keep-alive\n\n");
    for (const std::string& message : ready) {
      open = send_all(socket, message);
      if (!open) break;
    }
  }
}

}  // namespace

void serve_ui_connection(int socket, const UiConnectionContext& context) {
  const timeval timeout{kSendTimeoutSeconds, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  beast::flat_buffer buffer;
  for (;;) {
    UiRead read = read_ui_request(socket, buffer, context.read_deadline);
    if (read.error == http::error::body_limit) {
      write_reply(socket, ui_body_too_large_reply(read.request));
      return;
    }
    if (read.error) return;
    const UiRequest& req = read.request;
    if (std::optional<UiResponse> refusal = foreign_request(req, context.port)) {
      write_reply(socket, *refusal);
      return;
    }
    const auto target = std::string_view(req.target().data(), req.target().size());
    const std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (path == "/events") {
      serve_events(socket, req, context);
      return;
    }
    UiResponse res = answer_ui_request(*context.routes, req, path);
    if (!write_reply(socket, res) || !res.keep_alive()) return;
  }
}

}  // namespace vesperly::dev
