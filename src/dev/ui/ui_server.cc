#include "dev/ui/ui_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "base/guarded.h"
#include "base/json_text.h"
#include "commands/invoke.h"
#include "dev/ui/console_shell.h"
#include "platform/app_windows.h"
#include "platform/task_threads.h"

namespace vesperly::dev {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;

constexpr size_t kInvokeBodyLimit = 1 << 20;
constexpr int kSendTimeoutSeconds = 10;
constexpr std::string_view kBusyReply =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
    "Content-Length: 37\r\nRetry-After: 1\r\nConnection: close\r\n\r\n"
    "{\"error\":\"too many open connections\"}";
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);
// How long the stop waits for the connection threads once their sockets are shut.
constexpr auto kConnectionStopWait = std::chrono::milliseconds(2'000);

// One open /events stream: what is waiting to be written to it.
struct Subscriber {
  std::mutex mutex;  // guards `queue` and `closed`
  std::condition_variable changed;
  std::deque<std::string> queue;
  bool closed = false;  // the server is stopping: the stream ends
};

class EventHub {
 public:
  std::shared_ptr<Subscriber> subscribe() {
    auto subscriber = std::make_shared<Subscriber>();
    if (auto subs = subscribers_.lock("ui events"); subs.ok()) (*subs)->push_back(subscriber);
    return subscriber;
  }

  // Ends every open stream's wait; the streams then end.
  void close_all() {
    std::vector<std::shared_ptr<Subscriber>> live;
    if (auto subs = subscribers_.lock("ui events"); subs.ok()) {
      for (const auto& weak : **subs) {
        if (auto s = weak.lock()) live.push_back(std::move(s));
      }
    }
    for (const auto& s : live) {
      {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->closed = true;
      }
      s->changed.notify_all();
    }
  }

  void publish(const UiEvent& event) {
    std::string name = event.name;
    for (char& c : name) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    const std::string message = fmt::format("event: {}\ndata: {}\n\n", name, event.detail_json);
    std::vector<std::shared_ptr<Subscriber>> live;
    if (auto subs = subscribers_.lock("ui events"); subs.ok()) {
      auto& list = **subs;
      std::erase_if(list, [](const std::weak_ptr<Subscriber>& s) { return s.expired(); });
      for (const auto& weak : list) {
        if (auto s = weak.lock()) live.push_back(std::move(s));
      }
    }
    for (const auto& s : live) {
      {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->queue.push_back(message);
      }
      s->changed.notify_one();
    }
  }

 private:
  // The open streams; held only to add, prune or copy the list.
  Guarded<std::vector<std::weak_ptr<Subscriber>>> subscribers_{LockRank::kUiSubscribers};
};

// The one "window" of the console: every script the program evaluates in its windows that is a
// DOM event goes to the open event streams.
class EventWindow final : public AppWindow {
 public:
  explicit EventWindow(std::shared_ptr<EventHub> hub) : hub_(std::move(hub)) {}
  std::string label() const override { return "ui"; }
  Status evaluate(std::string_view script) override {
    if (auto event = parse_dom_event_script(script)) hub_->publish(*event);
    return Ok();
  }

 private:
  std::shared_ptr<EventHub> hub_;
};

class EventWindows final : public AppWindows {
 public:
  explicit EventWindows(std::shared_ptr<AppWindow> window) : window_(std::move(window)) {}
  std::vector<std::shared_ptr<AppWindow>> webview_windows() override { return {window_}; }

 private:
  std::shared_ptr<AppWindow> window_;
};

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

bool same_token(std::string_view given, std::string_view expected) {
  if (expected.empty() || given.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < given.size(); ++i) diff |= given[i] ^ expected[i];
  return diff == 0;
}

std::string_view content_type_of(const std::filesystem::path& file) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".mp3", "audio/mpeg"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const std::string ext = file.extension().string();
  for (const auto& [suffix, type] : kTypes) {
    if (ext == suffix) return type;
  }
  return "application/octet-stream";
}

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response reply(const Request& req, http::status status, std::string_view type, std::string body) {
  Response res{status, req.version()};
  res.set(http::field::content_type, beast::string_view(type.data(), type.size()));
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

Response error_reply(const Request& req, http::status status, std::string_view text) {
  return reply(req, status, "application/json", json_text(json{{"error", std::string(text)}}));
}

bool names_this_server(std::string_view host, uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

// The refusal of a request that does not come from the console's own page, if it does not.
std::optional<Response> foreign_request(const Request& req, uint16_t port) {
  auto [first, last] = req.equal_range(http::field::host);
  if (first == last || std::next(first) != last ||
      !names_this_server(std::string_view(first->value().data(), first->value().size()), port)) {
    return error_reply(req, http::status::forbidden, "request for another host");
  }
  for (auto [origin, end] = req.equal_range(http::field::origin); origin != end; ++origin) {
    const std::string_view value(origin->value().data(), origin->value().size());
    constexpr std::string_view kScheme = "http://";
    if (value.substr(0, kScheme.size()) != kScheme ||
        !names_this_server(value.substr(kScheme.size()), port)) {
      return error_reply(req, http::status::forbidden, "request from another origin");
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<UiEvent> parse_dom_event_script(std::string_view script) {
  constexpr std::string_view kPrefix = "window.dispatchEvent(new CustomEvent(";
  constexpr std::string_view kDetail = ", { detail: ";
  constexpr std::string_view kSuffix = " }));";
  if (script.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = script.substr(kPrefix.size());
  if (rest.empty() || rest[0] != '"') return std::nullopt;
  size_t end = 1;
  while (end < rest.size() && rest[end] != '"') end += rest[end] == '\\' ? 2 : 1;
  if (end >= rest.size()) return std::nullopt;
  json name = json::parse(rest.substr(0, end + 1), nullptr, false);
  if (!name.is_string()) return std::nullopt;
  rest = rest.substr(end + 1);
  if (rest == "));") return UiEvent{name.get<std::string>(), "null"};
  if (rest.substr(0, kDetail.size()) != kDetail || rest.size() < kDetail.size() + kSuffix.size() ||
      rest.substr(rest.size() - kSuffix.size()) != kSuffix) {
    return std::nullopt;
  }
  std::string_view detail =
      rest.substr(kDetail.size(), rest.size() - kDetail.size() - kSuffix.size());
  return UiEvent{name.get<std::string>(), std::string(detail)};
}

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
  AppHandle app;
  UiServerOptions options;
  std::filesystem::path root;
  std::shared_ptr<EventHub> hub = std::make_shared<EventHub>();
  std::shared_ptr<ConsoleShell> shell;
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

  bool token_header_matches(const Request& req) const {
    const auto header = req.find("X-Vesperly-Ui-Token");
    return header != req.end() &&
           same_token(std::string_view(header->value().data(), header->value().size()),
                      options.token);
  }

  Response serve_shell(const Request& req) {
    if (!token_header_matches(req)) {
      return error_reply(req, http::status::unauthorized, "missing or wrong ui token");
    }
    if (req.method() != http::verb::get) return error_reply(req, http::status::method_not_allowed, "GET only");
    return reply(req, http::status::ok, "application/json", shell->state_json());
  }

  Response serve_invoke(const Request& req) {
    if (!token_header_matches(req)) {
      return error_reply(req, http::status::unauthorized, "missing or wrong ui token");
    }
    if (req.method() != http::verb::post) {
      return error_reply(req, http::status::method_not_allowed, "POST only");
    }
    json body = json::parse(req.body(), nullptr, false);
    if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string()) {
      return error_reply(req, http::status::bad_request,
                         "body must be a JSON object with a text member \"cmd\"");
    }
    std::string args = "{}";
    if (auto found = body.find("args"); found != body.end() && !found->is_null()) {
      args = json_text(*found);
    }
    std::string window = "main";
    const auto target = std::string_view(req.target().data(), req.target().size());
    if (auto params = query_of(target); params.count("window")) {
      window = params["window"];
    } else if (auto referer = req.find(http::field::referer); referer != req.end()) {
      auto from_page = query_of(std::string_view(referer->value().data(), referer->value().size()));
      if (from_page.count("window")) window = from_page["window"];
    }
    Result<std::string> result =
        invoke_command_and_wait(app, InvokeCall{body["cmd"].get<std::string>(), args, window});
    if (!result.ok()) return error_reply(req, http::status::unprocessable_entity, result.error());
    return reply(req, http::status::ok, "application/json", std::move(result).value());
  }

  Response serve_file(const Request& req, std::string_view path) {
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      return error_reply(req, http::status::method_not_allowed, "GET only");
    }
    const std::string decoded = percent_decode(path);
    if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) {
      return error_reply(req, http::status::bad_request, "bad path");
    }
    std::filesystem::path relative;
    std::stringstream segments(decoded);
    for (std::string segment; std::getline(segments, segment, '/');) {
      if (segment.empty() || segment == ".") continue;
      if (segment == "..") return error_reply(req, http::status::not_found, "not found");
      relative /= segment;
    }
    std::filesystem::path file = root / relative;
    std::error_code ec;
    if (relative.empty() || std::filesystem::is_directory(file, ec)) file /= "index.html";
    const std::filesystem::path real = std::filesystem::weakly_canonical(file, ec);
    const auto [root_end, real_it] =
        std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (ec || root_end != root.end() || !std::filesystem::is_regular_file(real, ec)) {
      return error_reply(req, http::status::not_found, "not found");
    }
    std::ifstream in(real, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Response res = reply(req, http::status::ok, content_type_of(real), std::move(content));
    if (req.method() == http::verb::head) res.body().clear();
    return res;
  }

  // Streams events until the client goes away.
  void serve_events(tcp::socket& socket, const Request& req) {
    const auto target = std::string_view(req.target().data(), req.target().size());
    auto params = query_of(target);
    std::string given = params.count("uiToken") ? params["uiToken"] : "";
    if (auto header = req.find("X-Vesperly-Ui-Token"); header != req.end()) {
      given = std::string(header->value().data(), header->value().size());
    }
    if (!same_token(given, options.token)) {
      Response res = error_reply(req, http::status::unauthorized, "missing or wrong ui token");
      res.keep_alive(false);
      beast::error_code ec;
      http::write(socket, res, ec);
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

  // Reads one whole request within the read deadline. The blocking read would wait on its own
  // however long the client dawdles (a receive time-out does not end it), so the socket reads
  // without blocking here and the wait between reads is a poll bounded by what is left of the
  // deadline: a client that trickles a byte at a time is cut off too.
  void read_request(tcp::socket& socket, beast::flat_buffer& buffer,
                    http::request_parser<http::string_body>& parser, beast::error_code& ec) {
    using std::chrono::steady_clock;
    const steady_clock::time_point deadline = steady_clock::now() + options.read_deadline;
    beast::error_code mode;
    socket.non_blocking(true, mode);
    while (!parser.is_done()) {
      http::read_some(socket, buffer, parser, ec);
      if (ec != net::error::would_block && ec != net::error::try_again) {
        if (ec) break;
        continue;
      }
      ec = {};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - steady_clock::now());
      pollfd ready{socket.native_handle(), POLLIN, 0};
      const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
      if (polled == 0) {
        ec = beast::error::timeout;
        break;
      }
      if (polled < 0 && errno != EINTR) {
        ec = beast::error_code(errno, beast::system_category());
        break;
      }
    }
    // Replies are written blocking, bounded by the send time-out.
    socket.non_blocking(false, mode);
  }

  void serve_connection(tcp::socket& socket) {
    const timeval timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(16 * 1024);
      parser.body_limit(kInvokeBodyLimit);
      beast::error_code ec;
      read_request(socket, buffer, parser, ec);
      if (ec == http::error::body_limit) {
        Request req = parser.release();
        Response res = error_reply(req, http::status::payload_too_large, "body too large");
        res.keep_alive(false);
        http::write(socket, res, ec);
        return;
      }
      if (ec) return;
      Request req = parser.release();
      if (std::optional<Response> refusal = foreign_request(req, port)) {
        refusal->keep_alive(false);
        http::write(socket, *refusal, ec);
        return;
      }
      const auto target = std::string_view(req.target().data(), req.target().size());
      const std::string_view path = target.substr(0, target.find_first_of("?#"));
      if (path == "/events") {
        serve_events(socket, req);
        return;
      }
      Response res = path == "/invoke"  ? serve_invoke(req)
                     : path == "/shell" ? serve_shell(req)
                                        : serve_file(req, path);
      http::write(socket, res, ec);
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
  impl->app = app;
  impl->options = std::move(options);
  impl->root = root;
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
  app.set_windows(std::make_shared<EventWindows>(std::make_shared<EventWindow>(impl->hub)));
  impl->shell = install_console_shell(app);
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
