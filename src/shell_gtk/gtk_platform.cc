#include "shell_gtk/gtk_platform.h"

#include <libsoup/soup.h>

#include <chrono>
#include <cstdio>

#include "shell/embedded_assets.h"
#include "shell/generated_context.h"
#include "shell_gtk/gtk_window.h"

namespace vesperly {
namespace {

// How long the runtime's stop waits for a running shell task (a tracking toggle, an update
// step) before the exit goes on.
constexpr std::chrono::milliseconds kShellTaskStopWait{5'000};

// The runtime's shell task threads.
struct ShellTasks {
  std::shared_ptr<TaskThreads> tasks;
};

struct UiTask {
  std::function<void()> run;
};

gboolean run_ui_task(gpointer data) {
  auto* task = static_cast<UiTask*>(data);
  task->run();
  return G_SOURCE_REMOVE;
}

void delete_ui_task(gpointer data) { delete static_cast<UiTask*>(data); }

// Answers a request under the app scheme from the embedded assets; HTML carries the policy.
void serve_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* platform = static_cast<GtkShellPlatform*>(data);
  const GeneratedContext& context = platform->context();
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<ServedAsset> asset;
  if (context.assets) asset = lookup_asset(*context.assets, path ? path : "/");
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  if (asset->content_type == "text/html") {
    const std::string policy = policy_with_script_hashes(context.config.content_security_policy,
                                                         context.assets->page_hashes(asset->key));
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

GtkShellPlatform::GtkShellPlatform(const AppHandle& app,
                                   std::shared_ptr<const GeneratedContext> context,
                                   std::shared_ptr<const PageInvokeRouter> router,
                                   GtkPlatformHandlers handlers)
    : context_(std::move(context)),
      router_(std::move(router)),
      handlers_(std::move(handlers)),
      tasks_(runtime_task_threads<ShellTasks>(app, StopStage::kBridgeAndViews, "shell-task",
                                              kShellTaskStopWait)) {}

GtkShellPlatform::~GtkShellPlatform() {
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

void GtkShellPlatform::register_scheme() {
  WebKitWebContext* web = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(web, kAppScheme, serve_app_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

int GtkShellPlatform::run() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop_);
  return exit_code_;
}

std::shared_ptr<ShellWindow> GtkShellPlatform::find_window(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& window : windows_) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

Result<std::shared_ptr<ShellWindow>> GtkShellPlatform::create_window(const WindowSpec& spec) {
  if (find_window(spec.label)) return Error{"a window labelled " + spec.label + " already exists"};
  auto window = GtkShellWindow::create(*this, spec);
  std::lock_guard<std::mutex> lock(mutex_);
  windows_.push_back(window);
  return std::shared_ptr<ShellWindow>(window);
}

std::vector<std::shared_ptr<ShellWindow>> GtkShellPlatform::windows() {
  std::lock_guard<std::mutex> lock(mutex_);
  return {windows_.begin(), windows_.end()};
}

WebKitWebView* GtkShellPlatform::web_view(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& window : windows_) {
    if (window->label() == label) return window->web_view();
  }
  return nullptr;
}

Result<PhysicalPoint> GtkShellPlatform::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return Error{"no pointer device"};
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return PhysicalPoint{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
}

Result<std::vector<WorkArea>> GtkShellPlatform::monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return Error{"no display"};
  std::vector<WorkArea> areas;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    areas.push_back(WorkArea{static_cast<double>(area.x) * scale, static_cast<double>(area.y) * scale,
                             static_cast<double>(area.width) * scale,
                             static_cast<double>(area.height) * scale, static_cast<double>(scale)});
  }
  return areas;
}

std::shared_ptr<TrayIcon> GtkShellPlatform::find_tray(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return tray_ && tray_->id() == id ? tray_ : nullptr;
}

std::shared_ptr<GtkTray> GtkShellPlatform::tray() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tray_;
}

void GtkShellPlatform::remove_tray_files() {
  if (std::shared_ptr<GtkTray> shown = tray()) shown->remove_icon_folder();
}

Result<std::shared_ptr<TrayIcon>> GtkShellPlatform::create_tray(const TrayIconOptions& options) {
  auto tray = std::make_shared<GtkTray>(options, handlers_);
  std::lock_guard<std::mutex> lock(mutex_);
  if (tray_) return Error{"the program has a tray icon already"};
  tray_ = tray;
  return std::shared_ptr<TrayIcon>(tray);
}

void GtkShellPlatform::post_to_ui(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_ui_task, new UiTask{std::move(task)}, delete_ui_task);
}

bool GtkShellPlatform::refuses_close(ShellWindow& window) {
  return handlers_.on_close_request && handlers_.on_close_request(window);
}

void GtkShellPlatform::spawn_task(std::function<void()> task) {
  if (Status started = tasks_->start(std::move(task)); !started.ok()) {
    std::fprintf(stderr, "[shell] task not started: %s\n", started.error().c_str());
  }
}

Status GtkShellPlatform::request_exit(std::optional<int> code) {
  auto self = shared_from_this();
  post_to_ui([self, code] {
    const bool proceed = self->handlers_.on_exit_request && self->handlers_.on_exit_request(code);
    if (!proceed) return;
    self->exit_code_ = code.value_or(0);
    if (self->loop_ != nullptr) g_main_loop_quit(self->loop_);
  });
  return Ok();
}

void GtkShellPlatform::exit_process(int code) {
  remove_tray_files();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace vesperly
