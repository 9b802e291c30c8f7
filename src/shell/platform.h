// The platform calls the shell makes, behind interfaces of our own: webview windows, the tray
// icon, monitors and the pointer, the main loop and its exit requests. The desktop program
// implements them with GTK and WebKitGTK (src/shell_gtk/); tests use a recording fake, so the
// shell's rules run without a display.
// Thread-safety: window, tray and monitor calls are made on the UI thread only; post_to_ui(),
// spawn_task() and request_exit() may be called from any thread. AppWindow::evaluate() (the
// base) may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_windows.h"
#include "base/result.h"

namespace vesperly {

struct PhysicalPoint {
  double x = 0;
  double y = 0;
};

// A monitor's work area (the screen minus panels) in physical pixels.
struct WorkArea {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  double scale_factor = 1.0;
};

struct InnerSize {
  int width = 0;
  int height = 0;
};

// What a window is created with; every window starts hidden.
struct WindowSpec {
  std::string label;
  std::string title;
  InnerSize size;
  InnerSize min_size;
  std::optional<InnerSize> max_size;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  // Runs in the top-level frame before the page's scripts, on every load.
  std::string start_script;
  // The address fragment of the first load ("" for the interface's default page).
  std::string initial_route;
};

class ShellWindow : public AppWindow {
 public:
  virtual Status unminimize() = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status focus() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Status set_outer_position(int32_t x, int32_t y) = 0;
};

struct TrayMenuEntry {
  bool separator = false;
  std::string id;
  std::string text;
  bool enabled = true;
};

// 44 x 44 RGBA, rows top to bottom.
struct TrayImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual Status set_tooltip(const std::string& text) = 0;
  virtual Status set_menu(const std::vector<TrayMenuEntry>& entries) = 0;
  virtual Status set_image(const TrayImage& image) = 0;
};

struct TrayIconOptions {
  std::string id;
  std::string tooltip;
  std::optional<TrayImage> image;
  bool image_is_template = true;
  bool menu_on_left_click = false;
};

class ShellPlatform {
 public:
  virtual ~ShellPlatform() = default;

  virtual std::shared_ptr<ShellWindow> find_window(const std::string& label) = 0;
  virtual Result<std::shared_ptr<ShellWindow>> create_window(const WindowSpec& spec) = 0;
  // Every webview window in creation order, hidden ones included.
  virtual std::vector<std::shared_ptr<ShellWindow>> windows() = 0;

  virtual Result<PhysicalPoint> cursor_position() = 0;
  virtual Result<std::vector<WorkArea>> monitors() = 0;

  virtual std::shared_ptr<TrayIcon> find_tray(const std::string& id) = 0;
  virtual Result<std::shared_ptr<TrayIcon>> create_tray(const TrayIconOptions& options) = 0;

  // Runs `task` on the UI thread soon; never runs it inline.
  virtual void post_to_ui(std::function<void()> task) = 0;
  // Runs `task` off the UI thread (the async runtime's stand-in).
  virtual void spawn_task(std::function<void()> task) = 0;
  // Raises an exit request on the main loop (the run-event handler decides); an error when the
  // loop cannot take it.
  virtual Status request_exit(std::optional<int> code) = 0;
  // The shell's clean-up, then the process ends with `code` at once (tests record it instead).
  virtual void exit_process(int code) = 0;
};

}  // namespace vesperly
