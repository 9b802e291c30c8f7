#include "bridge_server/bridge_server.h"

#include <pthread.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "bridge/bridge_secret.h"
#include "bridge/extension_state.h"
#include "bridge_server/cloexec_acceptor.h"
#include "base/guarded.h"

namespace vesperly {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The thread a handle owns, with the control it was started with.
struct ExtensionBridgeThread {
  struct Owned {
    bool started = false;
    std::thread thread;
    BridgeControlState control;
  };
  // Guards `owned`; held to start or take the thread, never while joining it.
  Guarded<Owned> owned{LockRank::kBridgeServer};
};

// Raises the thread's stop flag and joins it; nothing when it was never started or is joined.
void stop_bridge_thread(ExtensionBridgeThread& runtime) {
  std::thread thread;
  {
    auto owned = runtime.owned.lock("stop_extension_bridge");
    if (!owned.ok()) return;
    request_bridge_stop((*owned)->control);
    thread = std::move((*owned)->thread);
  }
  if (thread.joinable()) thread.join();
}

struct Server {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer stop_timer{io};
  BridgeControlState control;
  BridgeContext context;
  std::chrono::milliseconds deadline;
};

// Only chunked framing is read. Any other coding, or chunked beneath another, leaves the parser
// with no body, and the body's bytes would be read as the next request on the connection; an
// HTTP/1.0 message cannot carry the field at all. The connection ends with the refusal.
std::optional<BridgeReply> framing_refusal(const http::request<http::string_body>& request) {
  auto [first, last] = request.equal_range(http::field::transfer_encoding);
  if (first == last) return std::nullopt;
  if (request.version() < 11) {
    return bridge_error_response(400, "Transfer-Encoding in an HTTP/1.0 request");
  }
  size_t codings = 0;
  bool chunked_only = true;
  for (auto field = first; field != last; ++field) {
    for (auto coding : http::token_list{field->value()}) {
      ++codings;
      chunked_only = chunked_only && beast::iequals(coding, "chunked");
    }
  }
  if (codings == 1 && chunked_only) return std::nullopt;
  return bridge_error_response(501, "unsupported Transfer-Encoding");
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server& server)
      : stream_(std::move(socket)), server_(server), read_timer_(server.io) {}

  void start() { read_head(); }

 private:
  void read_head() {
    parser_.emplace();
    parser_->header_limit(kBridgeHeaderLimit);
    // The routes answer an oversized declared length themselves (413, after noting the
    // transport); the limit is set for the body once they have asked for it.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    arm_read_deadline();
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              self->read_timer_.cancel();
                              self->on_head(self->timed_out_ ? beast::error::timeout : ec);
                            });
  }

  void on_head(beast::error_code ec) {
    if (ec) {
      if (ec == beast::error::timeout && parser_->got_some()) {
        return send(bridge_error_response(400, "failed to read body"), false);
      }
      if (ec.category() == http::make_error_code(http::error::end_of_stream).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        return send_bad_request();
      }
      return close();
    }
    const auto& request = parser_->get();
    if (std::optional<BridgeReply> refusal = framing_refusal(request)) {
      return send(std::move(*refusal), false);
    }
    request_version_ = request.version();
    BridgeRequestHead head;
    head.method = std::string(request.method_string());
    head.target = std::string(request.target());
    for (const auto& field : request) {
      head.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    if (auto length = parser_->content_length()) head.content_length = *length;
    RouteDecision decision = route_bridge_request(head, server_.context);
    if (decision.reply) {
      // A body the routes did not ask for is not read: the connection ends after the reply.
      return send(std::move(*decision.reply), parser_->keep_alive() && parser_->is_done());
    }
    route_ = *decision.body_route;
    auto expect = request.find(http::field::expect);
    if (expect != request.end() && beast::iequals(expect->value(), "100-continue")) {
      stream_.expires_after(server_.deadline);
      asio::async_write(stream_, asio::buffer(kContinue, sizeof kContinue - 1),
                        [self = shared_from_this()](beast::error_code ec, size_t) {
                          if (ec) return self->close();
                          self->read_body();
                        });
      return;
    }
    read_body();
  }

  void read_body() {
    parser_->body_limit(BRIDGE_MAX_BODY_BYTES);
    arm_read_deadline();
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       self->read_timer_.cancel();
                       self->on_body(self->timed_out_ ? beast::error::timeout : ec);
                     });
  }

  // The stream's own expiry would close the socket; a read that runs out of time must still be
  // answered, so reads are cancelled by a timer of their own.
  void arm_read_deadline() {
    timed_out_ = false;
    stream_.expires_never();
    read_timer_.expires_after(server_.deadline);
    read_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->timed_out_ = true;
      beast::error_code ignored;
      self->stream_.socket().cancel(ignored);
    });
  }

  void on_body(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      return send(bridge_error_response(413, "request body too large"), false);
    }
    if (ec) return send(bridge_error_response(400, "failed to read body"), false);
    BridgeReply reply = handle_bridge_body(route_, parser_->get().body(), server_.context);
    send(std::move(reply), parser_->keep_alive());
  }

  void send(BridgeReply reply, bool keep_alive) {
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(11);
    response->result(reply.status);
    for (auto& [name, value] : reply.headers) response->insert(name, value);
    if (reply.status != 204) {
      response->body() = std::move(reply.body);
      response->prepare_payload();
    }
    response->keep_alive(keep_alive);
    // An HTTP/1.0 client takes a reply without the token as the end of the connection and would
    // wait for a close that never comes.
    if (keep_alive && request_version_ < 11) response->set(http::field::connection, "keep-alive");
    stream_.expires_after(server_.deadline);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response, keep_alive](beast::error_code ec,
                                                                        size_t) {
                        if (ec || !keep_alive) return self->linger_close();
                        self->read_head();
                      });
  }

  // A request the parser cannot read never reaches the routes.
  void send_bad_request() {
    auto response = std::make_shared<http::response<http::empty_body>>(http::status::bad_request, 11);
    response->keep_alive(false);
    response->prepare_payload();
    stream_.expires_after(server_.deadline);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code, size_t) {
                        self->linger_close();
                      });
  }

  // Ends the sending side and discards what the client still sends for a moment, so an unread
  // body does not reset the connection before the client has read the reply.
  void linger_close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::seconds(1));
    discard();
  }

  void discard() {
    stream_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (ec) return self->close();
                              self->discard();
                            });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Server& server_;
  asio::steady_timer read_timer_;
  bool timed_out_ = false;
  unsigned request_version_ = 11;
  BodyRoute route_ = BodyRoute::kNative;
  char scratch_[16 * 1024];
};

void accept_next(Server& server) {
  async_accept_cloexec(server.acceptor, [&server](beast::error_code ec, tcp::socket socket) {
    if (!server.acceptor.is_open()) return;
    if (!ec) {
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Session>(std::move(socket), server)->start();
    }
    accept_next(server);
  });
}

void watch_stop_flag(Server& server) {
  server.stop_timer.expires_after(BRIDGE_RECV_TIMEOUT_MS);
  server.stop_timer.async_wait([&server](beast::error_code) {
    if (bridge_stop_requested(server.control)) {
      std::fprintf(stderr, "[bridge] shutting down\n");
      beast::error_code ignored;
      server.acceptor.close(ignored);
      server.io.stop();
      return;
    }
    watch_stop_flag(server);
  });
}

}  // namespace

void run_extension_bridge(const AppHandle& app, BridgeControlState control,
                          BridgeServerOptions options) {
  const std::string address = "127.0.0.1:" + std::to_string(options.port);
  Server server;
  server.control = std::move(control);
  server.deadline = options.read_deadline;
  beast::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), options.port);
  ec = open_cloexec_listener(server.acceptor, endpoint);
  if (ec) {
    std::fprintf(stderr, "[bridge] failed to bind %s: %s\n", address.c_str(), ec.message().c_str());
    return;
  }
  const uint16_t port = server.acceptor.local_endpoint().port();
  std::fprintf(stderr, "[bridge] listening on 127.0.0.1:%u\n", static_cast<unsigned>(port));
  server.context.app = app;
  server.context.state = &extension_state(app);
  server.context.port = port;
  if (options.adjust_context) options.adjust_context(server.context);
  if (options.on_listening) options.on_listening(port);
  accept_next(server);
  watch_stop_flag(server);
  server.io.run();
}

Status start_extension_bridge(const AppHandle& app, BridgeServerOptions options) {
  // Without a secret (the random source failed) the protected routes stay closed and nothing is
  // stored; a later call of current_bridge_secret tries again.
  if (std::string secret = current_bridge_secret(app); !secret.empty()) {
    store_bridge_secret_in_keychain(secret);
  }
  return start_extension_bridge(app, BridgeControlState{}, std::move(options));
}

Status start_extension_bridge(const AppHandle& app, BridgeControlState control,
                              BridgeServerOptions options) {
  auto runtime = app.managed<ExtensionBridgeThread>();
  auto owned = runtime->owned.lock("start_extension_bridge");
  if (!owned.ok()) return Error{owned.error()};
  if ((*owned)->started) return Ok();
  try {
    (*owned)->thread = std::thread([app, control, options = std::move(options)]() mutable {
      pthread_setname_np(pthread_self(), "extension-bridg");
      run_extension_bridge(app, std::move(control), std::move(options));
    });
  } catch (const std::system_error&) {
    return Error{"failed to spawn extension bridge thread"};
  }
  (*owned)->started = true;
  (*owned)->control = control;
  app.manage(std::make_shared<BridgeControlState>(control));
  app.runtime().on_stop(StopStage::kBridgeAndViews, [runtime] { stop_bridge_thread(*runtime); });
  return Ok();
}

void stop_extension_bridge(const AppHandle& app) {
  stop_bridge_thread(*app.managed<ExtensionBridgeThread>());
}

void install_extension_bridge_part(const AppHandle& app) {
  app.install_part<ExtensionBridgeThread>();
}

}  // namespace vesperly
