#include "shell_gtk/test_control.h"

#include <cairo.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/payload_fields.h"
#include "platform/task_threads.h"
#include "shell/run_events.h"
#include "shell/shell_state.h"
#include "shell/tray.h"
#include "shell_gtk/gtk_platform.h"
#include "shell_gtk/gtk_window.h"

namespace vesperly {
namespace {

using nlohmann::json;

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

void send_line(const std::shared_ptr<Client>& client, const json& answer) {
  const std::string text = json_text(answer) + "\n";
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
    send_line(job->client, {{"error", error ? error->message : "evaluation failed"}});
    if (error) g_error_free(error);
    return;
  }
  gchar* text = jsc_value_to_json(value, 0);
  json answer = {{"ok", true}};
  answer["value"] = nullptr;
  if (text != nullptr) {
    if (Result<json> parsed = parse_payload_json(text); parsed.ok()) answer["value"] = *parsed;
  }
  g_free(text);
  g_object_unref(value);
  send_line(job->client, answer);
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
    send_line(job->client, {{"error", error ? error->message : "snapshot failed"}});
    if (error) g_error_free(error);
    return;
  }
  const cairo_status_t written = cairo_surface_write_to_png(surface, job->path.c_str());
  cairo_surface_destroy(surface);
  if (written != CAIRO_STATUS_SUCCESS) {
    send_line(job->client, {{"error", cairo_status_to_string(written)}});
    return;
  }
  send_line(job->client, {{"ok", true}, {"path", job->path}});
}

json tray_json(GtkShellPlatform& platform, const AppHandle& app) {
  auto tray = platform.tray();
  if (!tray) return {{"exists", false}};
  json items = json::array();
  for (const TrayMenuEntry& e : tray->entries()) {
    items.push_back(e.separator ? json{{"separator", true}}
                                : json{{"id", e.id}, {"text", e.text}, {"enabled", e.enabled}});
  }
  const TrayState state = snapshot_tray_state(app);
  const TrayImage image = tray->image();
  uint64_t checksum = 1469598103934665603ull;
  for (uint8_t b : image.rgba) checksum = (checksum ^ b) * 1099511628211ull;
  return {{"exists", true},
          {"items", items},
          {"tooltip", tray->tooltip()},
          {"visualState", state.visual_state},
          {"imageChecksum", std::to_string(checksum)}};
}

void handle_request(const AppHandle& app, const std::shared_ptr<GtkShellPlatform>& platform,
                    const std::shared_ptr<Client>& client, const json& request) {
  const std::string op = request.value("op", "");
  if (op == "windows") {
    json list = json::array();
    for (const auto& window : platform->windows()) {
      auto visible = window->is_visible();
      list.push_back({{"label", window->label()}, {"visible", visible.ok() && *visible}});
    }
    send_line(client, {{"ok", true}, {"windows", list}});
  } else if (op == "eval") {
    WebKitWebView* view = platform->web_view(request.value("label", ""));
    if (view == nullptr) return send_line(client, {{"error", "no such window"}});
    const std::string script = request.value("script", "");
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, on_eval_done,
                                        new EvalJob{client});
  } else if (op == "call") {
    // Runs an async page function body and answers with its resolved value.
    WebKitWebView* view = platform->web_view(request.value("label", ""));
    if (view == nullptr) return send_line(client, {{"error", "no such window"}});
    const std::string body = request.value("body", "");
    webkit_web_view_call_async_javascript_function(view, body.c_str(),
                                                   static_cast<gssize>(body.size()), nullptr,
                                                   nullptr, nullptr, nullptr, on_eval_done,
                                                   new EvalJob{client});
  } else if (op == "close") {
    auto window = platform->find_window(request.value("label", ""));
    if (!window) return send_line(client, {{"error", "no such window"}});
    gtk_window_close(std::static_pointer_cast<GtkShellWindow>(window)->window());
    send_line(client, {{"ok", true}});
  } else if (op == "screenshot") {
    WebKitWebView* view = platform->web_view(request.value("label", ""));
    if (view == nullptr) return send_line(client, {{"error", "no such window"}});
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot_done,
                                 new ShotJob{client, request.value("path", "")});
  } else if (op == "tray") {
    json answer = tray_json(*platform, app);
    answer["ok"] = true;
    send_line(client, answer);
  } else if (op == "tray-activate") {
    auto tray = platform->tray();
    const bool found = tray && tray->activate(request.value("id", ""));
    send_line(client, found ? json{{"ok", true}} : json{{"error", "no such item"}});
  } else if (op == "tray-click") {
    TrayIconEvent event;
    event.position = {request.value("x", 0.0), request.value("y", 0.0)};
    event.state = request.value("state", "up") == "up" ? ButtonState::kUp : ButtonState::kDown;
    handle_tray_icon_event(app, event);
    send_line(client, {{"ok", true}});
  } else if (op == "exit-request") {
    std::optional<int> code;
    if (request.contains("code") && request["code"].is_number_integer()) {
      code = request["code"].get<int>();
    }
    (void)platform->request_exit(code);
    send_line(client, {{"ok", true}});
  } else if (op == "late-parts") {
    send_line(client, {{"ok", true}, {"parts", app.runtime().late_parts()}});
  } else if (op == "ping") {
    send_line(client, {{"ok", true}, {"pid", static_cast<int>(::getpid())}});
  } else {
    send_line(client, {{"error", "unknown op " + op}});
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
        Result<json> parsed = parse_payload_json(line);
        line.clear();
        if (!parsed.ok()) {
          send_line(client, {{"error", "bad request: " + parsed.error()}});
          continue;
        }
        json request = std::move(*parsed);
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
