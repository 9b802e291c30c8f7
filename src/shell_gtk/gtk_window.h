// One webview window of the GTK platform: a GtkWindow holding a WebKitWebView with its own
// content manager, the shell's start scripts and the window's own, the invoke message handler,
// the navigation policy (only the program's own scheme at the top level) and close-to-hide.
// Thread-safety: UI thread, except evaluate() (from any thread; handed to the UI thread).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/platform.h"

namespace vesperly {

class PageInvokeRouter;

inline constexpr const char* kAppScheme = "vesperly";
inline constexpr const char* kAppOrigin = "vesperly://app";

// The shell's own start script: the page's invoke object over the window's message handler.
extern const char* const kInvokeStartScript;

// What a window asks of the platform that made it, which outlives it.
class GtkWindowHost {
 public:
  // Runs `task` on the UI thread; from any thread.
  virtual void post_to_ui(std::function<void()> task) = 0;
  virtual const PageInvokeRouter& router() const = 0;
  // A close request for `window`: whether it was refused.
  virtual bool refuses_close(ShellWindow& window) = 0;

 protected:
  ~GtkWindowHost() = default;
};

class GtkShellWindow final : public ShellWindow,
                             public std::enable_shared_from_this<GtkShellWindow> {
 public:
  static std::shared_ptr<GtkShellWindow> create(GtkWindowHost& host, const WindowSpec& spec);
  ~GtkShellWindow() override;

  std::string label() const override { return label_; }
  Status evaluate(std::string_view script) override;
  Status unminimize() override;
  Status show() override;
  Status hide() override;
  Status focus() override;
  Result<bool> is_visible() override;
  Status set_outer_position(int32_t x, int32_t y) override;

  WebKitWebView* web_view() const { return view_; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  GtkWindowHost& host() const { return host_; }

 private:
  GtkShellWindow(GtkWindowHost& host, std::string label)
      : host_(host), label_(std::move(label)) {}
  void build(const WindowSpec& spec);

  GtkWindowHost& host_;
  const std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
};

}  // namespace vesperly
