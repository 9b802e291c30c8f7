#include "dev/ui/ui_server.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>

#include "dev/ui/console_shell.h"
#include "dev/ui/ui_events.h"
#include "dev/ui/ui_request_reader.h"
#include "dev/ui/ui_routes.h"
#include "platform/task_threads.h"

namespace vesperly::dev {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Request = UiRequest;
using Response = UiResponse;

constexpr int kSendTimeoutSeconds = 10;
constexpr std::string_view kBusyReply =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
    "Content-Length: 37\r\nRetry-After: 1\r\nConnection: close\r\n\r\n"
    "{\"error\":\"too many open connections\"}";
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);
// How long the stop waits for the connection threads once their sockets are shut.
constexpr auto kConnectionStopWait = std::chrono::milliseconds(2'000);

// Writes the whole reply, blocking (bounded by the socket's send time-out).
void write_reply(tcp::socket& socket, const Response& res, beast::error_code& ec) {
  net::write(socket, net::buffer(ui_reply_bytes(res)), ec);
}

}  // namespace

std::string random_token_hex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    std::random_device device;  // falls back on the kernel's source directly
    for (auto& b : raw) b = static_cast<unsigned char>(device());
  }
  std::string out;
  for (unsigned char b : raw) out += fmt::format("{:02x}", b);
  return out;
}

struct UiServer::Impl {
  UiServerOptions options;
  UiRoutes routes;
  std::shared_ptr<UiEventHub> hub = std::make_shared<UiEventHub>();
  net::io_context io;
  tcp::acceptor acceptor{io};
  uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::thread accept_thread;
  // One thread per connection; the stop shuts their sockets and joins them.
  std::shared_ptr<TaskThreads> connections =
      std::make_shared<TaskThreads>("ui-connection", kConnectionStopWait);
  // Guards `open_sockets`, `shut` and the accept thread's join: the sockets of the connections
  // being served, unregistered before they are closed, so the stop never shuts a reused one.
  std::mutex sockets_mutex;
  std::set<int> open_sockets;
  bool shut = false;

  enum class Tracked { kServed, kBusy, kStopping };
  // Registers a connection's socket, unless the server is stopping or serves its most already.
  Tracked track(int fd) {
    std::lock_guard<std::mutex> lock(sockets_mutex);
    if (shut) return Tracked::kStopping;
    if (open_sockets.size() >= options.max_connections) return Tracked::kBusy;
    open_sockets.insert(fd);
    return Tracked::kServed;
  }
  void untrack(int fd) {
    std::lock_guard<std::mutex> lock(sockets_mutex);
    open_sockets.erase(fd);
  }

  // Stops accepting, wakes and joins the accept thread, ends the event streams, shuts every
  // open connection and joins the connection threads. From the server's end or the runtime's
  // stop, whichever comes first; a second call waits for nothing more.
  void shutdown() {
    std::thread accepting;
    std::vector<int> sockets;
    {
      std::lock_guard<std::mutex> lock(sockets_mutex);
      if (shut) return;
      shut = true;
      stopping = true;
      accepting = std::move(accept_thread);
      sockets.assign(open_sockets.begin(), open_sockets.end());
      // Shut under the lock: a socket is unregistered (under it) before it is closed.
      for (int fd : sockets) ::shutdown(fd, SHUT_RDWR);
    }
    // A blocking accept wakes for a connection, not for a close from another thread.
    beast::error_code ec;
    tcp::socket wake(io);
    wake.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port), ec);
    if (accepting.joinable()) accepting.join();
    acceptor.close(ec);
    hub->close_all();
    connections->stop();
  }

  // Streams events until the client goes away.
  void serve_events(tcp::socket& socket, const Request& req) {
    if (std::optional<Response> refusal = event_stream_refusal(routes, req)) {
      beast::error_code ec;
      write_reply(socket, *refusal, ec);
      return;
    }
    std::shared_ptr<Subscriber> subscriber = hub->subscribe();
    beast::error_code ec;
    net::write(socket,
               net::buffer(std::string_view("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                            "Cache-Control: no-store\r\nConnection: close\r\n\r\n"
                                            ": connected\n\n")),
               ec);
    while (!ec && !stopping.load()) {
      std::deque<std::string> ready;
      {
        std::unique_lock<std::mutex> lock(subscriber->mutex);
        subscriber->changed.wait_for(lock, kKeepAliveEvery, [&] {
          return !subscriber->queue.empty() || subscriber->closed;
        });
        if (subscriber->closed) return;
        ready.swap(subscriber->queue);
      }
      if (ready.empty()) ready.push_back(": keep-alive\n\n");
      for (const std::string& message : ready) {
        net::write(socket, net::buffer(message), ec);
        if (ec) break;
      }
    }
  }

  void serve_connection(tcp::socket& socket) {
    const timeval timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    beast::flat_buffer buffer;
    for (;;) {
      UiRead read = read_ui_request(socket, buffer, options.read_deadline);
      beast::error_code& ec = read.error;
      if (ec == http::error::body_limit) {
        write_reply(socket, ui_body_too_large_reply(read.request), ec);
        return;
      }
      if (ec) return;
      const Request& req = read.request;
      if (std::optional<Response> refusal = foreign_request(req, port)) {
        write_reply(socket, *refusal, ec);
        return;
      }
      const auto target = std::string_view(req.target().data(), req.target().size());
      const std::string_view path = target.substr(0, target.find_first_of("?#"));
      if (path == "/events") {
        serve_events(socket, req);
        return;
      }
      Response res = answer_ui_request(routes, req, path);
      write_reply(socket, res, ec);
      if (ec || !res.keep_alive()) return;
    }
  }

  void accept_loop(std::shared_ptr<Impl> self) {
    while (!stopping.load()) {
      tcp::socket socket(io);
      beast::error_code ec;
      acceptor.accept(socket, ec);
      if (stopping.load()) break;
      if (ec) continue;
      auto held = std::make_shared<tcp::socket>(std::move(socket));
      const int fd = held->native_handle();
      const Tracked tracked = track(fd);
      if (tracked == Tracked::kStopping) break;
      if (tracked == Tracked::kBusy) {
        // A new socket's send buffer takes the short reply whole; nothing here waits.
        (void)::send(fd, kBusyReply.data(), kBusyReply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        beast::error_code ignored;
        held->shutdown(tcp::socket::shutdown_both, ignored);
        held->close(ignored);
        continue;
      }
      Status started = connections->start([self, held, fd] {
        self->serve_connection(*held);
        self->untrack(fd);
        beast::error_code ignored;
        held->close(ignored);
      });
      if (!started.ok()) {
        untrack(fd);
        break;
      }
    }
  }
};

Result<std::unique_ptr<UiServer>> UiServer::start(const AppHandle& app, UiServerOptions options) {
  std::error_code fs_ec;
  auto root = std::filesystem::canonical(options.assets, fs_ec);
  if (fs_ec || !std::filesystem::is_directory(root, fs_ec)) {
    return Error{fmt::format("ui: assets folder {} not found", options.assets.string())};
  }
  auto impl = std::make_shared<Impl>();
  impl->options = std::move(options);
  impl->routes.app = app;
  impl->routes.token = impl->options.token;
  impl->routes.root = root;
  beast::error_code ec;
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), impl->options.port);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    return Error{fmt::format("ui: bind 127.0.0.1:{}: {}", impl->options.port, ec.message())};
  }
  impl->port = impl->acceptor.local_endpoint().port();
  app.set_windows(ui_event_windows(impl->hub));
  impl->routes.shell = install_console_shell(app);
  // The runtime's stop ends the server too (the console leaves through it); the server's own
  // end may come first. A weak reference: the runtime must not keep the server alive.
  app.runtime().on_stop(StopStage::kBridgeAndViews, [weak = std::weak_ptr<Impl>(impl)] {
    if (auto live = weak.lock()) live->shutdown();
  });
  {
    std::lock_guard<std::mutex> lock(impl->sockets_mutex);
    try {
      impl->accept_thread = std::thread([impl] { impl->accept_loop(impl); });
    } catch (const std::system_error& e) {
      return Error{fmt::format("ui: accept thread: {}", e.what())};
    }
  }
  if (app.runtime().stopping()) impl->shutdown();
  return std::unique_ptr<UiServer>(new UiServer(impl));
}

UiServer::~UiServer() { impl_->shutdown(); }

uint16_t UiServer::port() const { return impl_->port; }

std::string UiServer::url() const {
  return fmt::format("http://127.0.0.1:{}/?uiToken={}", impl_->port, impl_->options.token);
}

}  // namespace vesperly::dev
