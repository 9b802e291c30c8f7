#include "shell_gtk/test_control.h"

#include <cairo.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_object_members.h"
#include "base/json_text.h"
#include "platform/task_threads.h"
#include "shell/run_events.h"
#include "shell/shell_state.h"
#include "shell/tray.h"
#include "shell_gtk/gtk_platform.h"
#include "shell_gtk/gtk_window.h"

namespace vesperly {
namespace {

// A request's members as their texts: the seam reads a few flat members of each request, so it
// does without the JSON library's values (and the compile time they cost this unit).
class Request {
 public:
  explicit Request(std::vector<JsonMemberText> members) : members_(std::move(members)) {}

  // A text member, or `fallback` when it is missing or of another kind.
  std::string text(std::string_view name, std::string_view fallback = "") const {
    const JsonMemberText* member = find(name);
    return member && member->text ? *member->text : std::string(fallback);
  }

  // A number member, or `fallback` when it is missing or of another kind.
  double number(std::string_view name, double fallback) const {
    const JsonMemberText* member = find(name);
    if (member == nullptr || !starts_number(member->value_text)) return fallback;
    return std::strtod(member->value_text.c_str(), nullptr);
  }

  // A whole-number member that fits an int; nothing when missing, fractional or of another kind.
  std::optional<int> integer(std::string_view name) const {
    const JsonMemberText* member = find(name);
    if (member == nullptr || !starts_number(member->value_text) ||
        member->value_text.find_first_of(".eE") != std::string::npos) {
      return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(member->value_text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
  }

 private:
  static bool starts_number(const std::string& text) {
    return !text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'));
  }
  const JsonMemberText* find(std::string_view name) const {
    for (const JsonMemberText& member : members_) {
      if (member.name == name) return &member;
    }
    return nullptr;
  }

  std::vector<JsonMemberText> members_;
};

std::string error_answer(std::string_view message) {
  return JsonObjectWriter().add("error", message).text();
}

std::string ok_answer() { return JsonObjectWriter().add("ok", true).text(); }

struct Client {
  int fd;
  ~Client() { ::close(fd); }
};

// The runtime's connection threads.
struct TestControlConnections {
  std::shared_ptr<TaskThreads> tasks;
};

// The listening socket and the open connections, shared by the listener, the connection threads
// and the runtime's stop, which wakes them all.
class ControlSockets {
 public:
  explicit ControlSockets(int listener) : listener_(listener) {}
  ~ControlSockets() { ::close(listener_); }
  int listener() const { return listener_; }

  // Keeps `client` to be woken at the stop; false once the stop has begun.
  bool add(const std::shared_ptr<Client>& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return false;
    std::erase_if(clients_, [](const std::weak_ptr<Client>& c) { return c.expired(); });
    clients_.push_back(client);
    return true;
  }

  // A shut listening socket answers accept with an error; a shut connection reads its end.
  void wake() {
    std::vector<std::shared_ptr<Client>> live;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
      ::shutdown(listener_, SHUT_RDWR);
      for (const auto& weak : clients_) {
        if (auto client = weak.lock()) live.push_back(std::move(client));
      }
    }
    // Held while shut, so no descriptor is closed (and reused) meanwhile.
    for (const auto& client : live) ::shutdown(client->fd, SHUT_RDWR);
  }

  bool stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }

 private:
  const int listener_;
  // Guards `clients_` and `stopped_`.
  std::mutex mutex_;
  std::vector<std::weak_ptr<Client>> clients_;
  bool stopped_ = false;
};

void send_line(const std::shared_ptr<Client>& client, const std::string& answer) {
  const std::string text = answer + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(client->fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

struct EvalJob {
  std::shared_ptr<Client> client;
};

void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<EvalJob> job(static_cast<EvalJob*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    send_line(job->client, error_answer(error ? error->message : "evaluation failed"));
    if (error) g_error_free(error);
    return;
  }
  gchar* text = jsc_value_to_json(value, 0);
  std::optional<std::string> compact;
  if (text != nullptr) compact = compact_json_text(text);
  g_free(text);
  g_object_unref(value);
  send_line(job->client,
            JsonObjectWriter().add("ok", true).add_raw("value", compact.value_or("null")).text());
}

struct ShotJob {
  std::shared_ptr<Client> client;
  std::string path;
};

void on_snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShotJob> job(static_cast<ShotJob*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (surface == nullptr) {
    send_line(job->client, error_answer(error ? error->message : "snapshot failed"));
    if (error) g_error_free(error);
    return;
  }
  const cairo_status_t written = cairo_surface_write_to_png(surface, job->path.c_str());
  cairo_surface_destroy(surface);
  if (written != CAIRO_STATUS_SUCCESS) {
    send_line(job->client, error_answer(cairo_status_to_string(written)));
    return;
  }
  send_line(job->client, JsonObjectWriter().add("ok", true).add("path", job->path).text());
}

std::string tray_answer(GtkShellPlatform& platform, const AppHandle& app) {
  auto tray = platform.tray();
  if (!tray) return JsonObjectWriter().add("ok", true).add("exists", false).text();
  std::vector<std::string> items;
  for (const TrayMenuEntry& e : tray->entries()) {
    items.push_back(e.separator ? JsonObjectWriter().add("separator", true).text()
                                : JsonObjectWriter()
                                      .add("id", e.id)
                                      .add("text", e.text)
                                      .add("enabled", e.enabled)
                                      .text());
  }
  const TrayState state = snapshot_tray_state(app);
  const TrayImage image = tray->image();
  uint64_t checksum = 1469598103934665603ull;
  for (uint8_t b : image.rgba) checksum = (checksum ^ b) * 1099511628211ull;
  return JsonObjectWriter()
      .add("ok", true)
      .add("exists", true)
      .add_raw("items", json_array_text(items))
      .add("tooltip", tray->tooltip())
      .add("visualState", state.visual_state)
      .add("imageChecksum", std::to_string(checksum))
      .text();
}

void handle_request(const AppHandle& app, const std::shared_ptr<GtkShellPlatform>& platform,
                    const std::shared_ptr<Client>& client, const Request& request) {
  const std::string op = request.text("op");
  if (op == "windows") {
    std::vector<std::string> list;
    for (const auto& window : platform->windows()) {
      auto visible = window->is_visible();
      list.push_back(JsonObjectWriter()
                         .add("label", window->label())
                         .add("visible", visible.ok() && *visible)
                         .text());
    }
    send_line(client,
              JsonObjectWriter().add("ok", true).add_raw("windows", json_array_text(list)).text());
  } else if (op == "eval") {
    WebKitWebView* view = platform->web_view(request.text("label"));
    if (view == nullptr) return send_line(client, error_answer("no such window"));
    const std::string script = request.text("script");
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, on_eval_done,
                                        new EvalJob{client});
  } else if (op == "call") {
    // Runs an async page function body and answers with its resolved value.
    WebKitWebView* view = platform->web_view(request.text("label"));
    if (view == nullptr) return send_line(client, error_answer("no such window"));
    const std::string body = request.text("body");
    webkit_web_view_call_async_javascript_function(view, body.c_str(),
                                                   static_cast<gssize>(body.size()), nullptr,
                                                   nullptr, nullptr, nullptr, on_eval_done,
                                                   new EvalJob{client});
  } else if (op == "close") {
    auto window = platform->find_window(request.text("label"));
    if (!window) return send_line(client, error_answer("no such window"));
    gtk_window_close(std::static_pointer_cast<GtkShellWindow>(window)->window());
    send_line(client, ok_answer());
  } else if (op == "screenshot") {
    WebKitWebView* view = platform->web_view(request.text("label"));
    if (view == nullptr) return send_line(client, error_answer("no such window"));
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot_done,
                                 new ShotJob{client, request.text("path")});
  } else if (op == "tray") {
    send_line(client, tray_answer(*platform, app));
  } else if (op == "tray-activate") {
    auto tray = platform->tray();
    const bool found = tray && tray->activate(request.text("id"));
    send_line(client, found ? ok_answer() : error_answer("no such item"));
  } else if (op == "tray-click") {
    TrayIconEvent event;
    event.position = {request.number("x", 0.0), request.number("y", 0.0)};
    event.state = request.text("state", "up") == "up" ? ButtonState::kUp : ButtonState::kDown;
    handle_tray_icon_event(app, event);
    send_line(client, ok_answer());
  } else if (op == "exit-request") {
    (void)platform->request_exit(request.integer("code"));
    send_line(client, ok_answer());
  } else if (op == "late-parts") {
    send_line(client, JsonObjectWriter().add("ok", true).add("parts", app.runtime().late_parts()).text());
  } else if (op == "ping") {
    send_line(client, JsonObjectWriter().add("ok", true).add("pid", static_cast<int>(::getpid())).text());
  } else {
    send_line(client, error_answer("unknown op " + op));
  }
}

void serve(const AppHandle& app, const std::shared_ptr<GtkShellPlatform>& platform,
           const std::shared_ptr<ControlSockets>& sockets,
           const std::shared_ptr<TaskThreads>& connections) {
  for (;;) {
    const int fd = ::accept4(sockets->listener(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR && !sockets->stopped()) continue;
      return;
    }
    auto client = std::shared_ptr<Client>(new Client{fd});
    if (!sockets->add(client)) return;
    Status started = connections->start([app, platform, client] {
      std::string line;
      char c;
      while (::read(client->fd, &c, 1) == 1) {
        if (c != '\n') {
          line.push_back(c);
          continue;
        }
        std::optional<std::vector<JsonMemberText>> members = read_json_object_members(line);
        line.clear();
        if (!members) {
          send_line(client, error_answer("bad request: not a JSON object"));
          continue;
        }
        Request request(std::move(*members));
        platform->post_to_ui(
            [app, platform, client, request] { handle_request(app, platform, client, request); });
      }
    });
    if (!started.ok()) return;
  }
}

}  // namespace

void start_test_control(const AppHandle& app, std::shared_ptr<GtkShellPlatform> platform) {
  const char* path = std::getenv("VESPERLY_TEST_CONTROL_SOCKET");
  if (path == nullptr || *path == '\0') return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr.sun_path) return;
  std::strcpy(addr.sun_path, path);
  ::unlink(path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 4) != 0) {
    std::fprintf(stderr, "[test-control] cannot listen on %s: %s\n", path, std::strerror(errno));
    return;
  }
  std::fprintf(stderr, "[test-control] listening on %s\n", path);
  auto sockets = std::make_shared<ControlSockets>(fd);
  auto connections = runtime_task_threads<TestControlConnections>(
      app, StopStage::kBridgeAndViews, "test-control", std::chrono::milliseconds(2'000));
  connections->on_cancel([sockets] { sockets->wake(); });
  app.runtime().on_stop(StopStage::kBridgeAndViews, [sockets] { sockets->wake(); });
  if (app.runtime().stopping()) sockets->wake();
  Status spawned = app.runtime().spawn(StopStage::kBridgeAndViews, "test-control",
                                       [app, platform = std::move(platform), sockets, connections] {
                                         serve(app, platform, sockets, connections);
                                       });
  if (!spawned.ok()) {
    std::fprintf(stderr, "[test-control] cannot start: %s\n", spawned.error().c_str());
  }
}

}  // namespace vesperly
