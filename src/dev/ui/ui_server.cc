#include "dev/ui/ui_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "dev/ui/console_shell.h"
#include "dev/ui/ui_connection.h"
#include "dev/ui/ui_events.h"
#include "dev/ui/ui_routes_state.h"
#include "platform/task_threads.h"

namespace vesperly::dev {
namespace {

constexpr std::string_view kBusyReply =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
    "Content-Length: 37\r\nRetry-After: 1\r\nConnection: close\r\n\r\n"
    "{\"error\":\"too many open connections\"}";
// How long the stop waits for the connection threads once their sockets are shut.
constexpr auto kConnectionStopWait = std::chrono::milliseconds(2'000);

// A socket this server opened or accepted, closed at its owner's end unless closed before.
class OwnedSocket {
 public:
  explicit OwnedSocket(int fd) : fd_(fd) {}
  ~OwnedSocket() { close(); }
  OwnedSocket(const OwnedSocket&) = delete;
  OwnedSocket& operator=(const OwnedSocket&) = delete;

  int fd() const { return fd_; }
  // The socket, no longer closed here.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Opens, binds and listens on 127.0.0.1:port; the error is the system's text of the failed step.
Result<int> listen_on_loopback(uint16_t port) {
  OwnedSocket listener(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  const sockaddr_in address = loopback(port);
  const int reuse = 1;
  if (listener.fd() < 0 ||
      ::setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      ::bind(listener.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.fd(), SOMAXCONN) != 0) {
    return Error{std::system_category().message(errno)};
  }
  return listener.release();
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
  int listener = -1;  // closed once the accept thread is joined, or at the end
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

  ~Impl() {
    if (listener >= 0) ::close(listener);
  }

  UiConnectionContext connection_context() const {
    return UiConnectionContext{&routes, hub.get(), port, options.read_deadline, &stopping};
  }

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
    OwnedSocket wake(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    const sockaddr_in address = loopback(port);
    if (wake.fd() >= 0) {
      (void)::connect(wake.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (accepting.joinable()) accepting.join();
    if (listener >= 0) ::close(listener);
    listener = -1;
    hub->close_all();
    connections->stop();
  }

  void accept_loop(std::shared_ptr<Impl> self) {
    while (!stopping.load()) {
      auto held = std::make_shared<OwnedSocket>(::accept(listener, nullptr, nullptr));
      if (stopping.load()) break;
      if (held->fd() < 0) continue;
      const int fd = held->fd();
      const Tracked tracked = track(fd);
      if (tracked == Tracked::kStopping) break;
      if (tracked == Tracked::kBusy) {
        // A new socket's send buffer takes the short reply whole; nothing here waits.
        (void)::send(fd, kBusyReply.data(), kBusyReply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_RDWR);
        held->close();
        continue;
      }
      Status started = connections->start([self, held, fd] {
        serve_ui_connection(fd, self->connection_context());
        self->untrack(fd);
        held->close();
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
  Result<int> listener = listen_on_loopback(impl->options.port);
  if (!listener.ok()) {
    return Error{fmt::format("ui: bind 127.0.0.1:{}: {}", impl->options.port, listener.error())};
  }
  impl->listener = *listener;
  sockaddr_in bound{};
  socklen_t bound_size = sizeof bound;
  ::getsockname(impl->listener, reinterpret_cast<sockaddr*>(&bound), &bound_size);
  impl->port = ntohs(bound.sin_port);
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
