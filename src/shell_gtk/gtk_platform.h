// The shell's platform on GTK 3, WebKitGTK 4.1 and the Ayatana app indicator: webview windows
// that serve the embedded interface from the program's own "vesperly" scheme (each with its own
// content manager, so an invoke reply reaches only the page that asked), the tray icon, the
// monitors and the pointer, and the GTK main loop with its exit requests. Tasks spawned off the
// UI thread run on task threads of the application's runtime, joined by its stop.
// Thread-safety: as ShellPlatform says: window, tray and monitor calls on the UI thread (the one
// that runs run()); post_to_ui, spawn_task, request_exit, windows() and AppWindow::evaluate from
// any thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_handle.h"
#include "platform/task_threads.h"
#include "shell/page_invoke.h"
#include "shell/platform.h"
#include "shell_gtk/gtk_window.h"

namespace vesperly {

struct GeneratedContext;

class GtkTray;

struct GtkPlatformHandlers {
  // Whether an exit request may proceed (the run-event handler).
  std::function<bool(std::optional<int>)> on_exit_request;
  // A close request: whether it was refused.
  std::function<bool(ShellWindow&)> on_close_request;
  std::function<void(const std::string&)> on_tray_menu;
};

class GtkShellPlatform final : public ShellPlatform,
                               public GtkWindowHost,
                               public std::enable_shared_from_this<GtkShellPlatform> {
 public:
  // `app` owns the threads of spawn_task.
  GtkShellPlatform(const AppHandle& app, std::shared_ptr<const GeneratedContext> context,
                   std::shared_ptr<const PageInvokeRouter> router, GtkPlatformHandlers handlers);
  ~GtkShellPlatform() override;

  // Registers the app scheme; call once on the UI thread after gtk_init.
  void register_scheme();
  // Runs the main loop until an exit request proceeds; answers its code.
  int run();

  std::shared_ptr<ShellWindow> find_window(const std::string& label) override;
  Result<std::shared_ptr<ShellWindow>> create_window(const WindowSpec& spec) override;
  std::vector<std::shared_ptr<ShellWindow>> windows() override;
  Result<PhysicalPoint> cursor_position() override;
  Result<std::vector<WorkArea>> monitors() override;
  std::shared_ptr<TrayIcon> find_tray(const std::string& id) override;
  Result<std::shared_ptr<TrayIcon>> create_tray(const TrayIconOptions& options) override;
  void post_to_ui(std::function<void()> task) override;
  void spawn_task(std::function<void()> task) override;
  Status request_exit(std::optional<int> code) override;
  void exit_process(int code) override;

  // For the test seam: the window's web view, the tray as shown.
  WebKitWebView* web_view(const std::string& label);
  std::shared_ptr<GtkTray> tray();
  // At the end of the run: the tray's icon folder goes (the icon itself goes with the process).
  void remove_tray_files();

  const GeneratedContext& context() const { return *context_; }
  const PageInvokeRouter& router() const override { return *router_; }
  bool refuses_close(ShellWindow& window) override;
  const GtkPlatformHandlers& handlers() const { return handlers_; }

 private:
  std::shared_ptr<const GeneratedContext> context_;
  std::shared_ptr<const PageInvokeRouter> router_;
  GtkPlatformHandlers handlers_;
  std::shared_ptr<TaskThreads> tasks_;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  // Guards windows_ and tray_; held only to read or append.
  std::mutex mutex_;
  std::vector<std::shared_ptr<GtkShellWindow>> windows_;
  std::shared_ptr<GtkTray> tray_;
};

class GtkTray final : public TrayIcon {
 public:
  explicit GtkTray(const TrayIconOptions& options, GtkPlatformHandlers handlers);
  ~GtkTray() override;
  Status set_tooltip(const std::string& text) override;
  Status set_menu(const std::vector<TrayMenuEntry>& entries) override;
  Status set_image(const TrayImage& image) override;

  const std::string& id() const { return id_; }
  std::vector<TrayMenuEntry> entries() const { return entries_; }
  std::string tooltip() const { return tooltip_; }
  TrayImage image() const { return image_; }
  // Activates the real menu item with `id`, as a click on it does; false when absent.
  bool activate(const std::string& id);
  // Removes the folder of the icon files; the icon keeps its last image until the process ends.
  void remove_icon_folder();

 private:
  std::string id_;
  GtkPlatformHandlers handlers_;
  std::string icon_dir_;
  // Only a folder this icon made is removed (never the shared temporary folder it falls back to).
  bool owns_icon_dir_ = false;
  uint64_t icon_serial_ = 0;
  void* indicator_ = nullptr;  // AppIndicator*
  GtkWidget* menu_ = nullptr;
  std::vector<TrayMenuEntry> entries_;
  std::vector<GtkWidget*> items_;
  std::string tooltip_;
  TrayImage image_;
};

}  // namespace vesperly
