#include "shell_gtk/gtk_window.h"

#include <cstdio>
#include <string>

#include "shell/page_invoke.h"

namespace vesperly {
namespace {

bool is_app_address(const char* uri) {
  if (uri == nullptr) return false;
  const std::string text(uri);
  return text.rfind(std::string(kAppOrigin) + "/", 0) == 0 || text == kAppOrigin;
}

// A page call: reply through the caller's own reply object, on the UI thread.
gboolean on_invoke(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  const std::string message = text ? text : "";
  g_free(text);
  const bool local = is_app_address(webkit_web_view_get_uri(self->web_view()));
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  GtkWindowHost* host = &self->host();
  auto finish = [host, reply, context](Result<std::string> result) {
    const std::string envelope = page_reply_envelope(result);
    host->post_to_ui([reply, context, envelope] {
      JSCValue* answer = jsc_value_new_string(context, envelope.c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  };
  self->host().router().handle(message, self->label(), local, std::move(finish));
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (is_app_address(uri)) return FALSE;
  std::fprintf(stderr, "[shell] refused navigation away from the interface: %s\n",
               uri ? uri : "(none)");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  return self->host().refuses_close(*self) ? TRUE : FALSE;
}

std::string fragment_address(const std::string& route) {
  std::string address = std::string(kAppOrigin) + "/";
  if (route.empty()) return address;
  gchar* escaped = g_uri_escape_string(route.c_str(), "/!$&'()*+,;=:@-._~?", TRUE);
  address += "#";
  address += escaped;
  g_free(escaped);
  return address;
}

}  // namespace

const char* const kInvokeStartScript = R"JS(
(function () {
  var handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.vesperlyIpc;
  if (!handler) return;
  window.__VESPERLY_IPC__ = Object.freeze({
    invoke: function (cmd, args) {
      var message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
      return handler.postMessage(message).then(function (text) {
        var envelope = JSON.parse(text);
        if (Object.prototype.hasOwnProperty.call(envelope, "error")) throw envelope.error;
        return envelope.ok;
      });
    }
  });
})();
)JS";

std::shared_ptr<GtkShellWindow> GtkShellWindow::create(GtkWindowHost& host,
                                                       const WindowSpec& spec) {
  std::shared_ptr<GtkShellWindow> window(new GtkShellWindow(host, spec.label));
  window->build(spec);
  return window;
}

GtkShellWindow::~GtkShellWindow() = default;

void GtkShellWindow::build(const WindowSpec& spec) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, spec.title.c_str());
  gtk_window_set_default_size(win, spec.size.width, spec.size.height);
  GdkGeometry hints{};
  hints.min_width = spec.min_size.width;
  hints.min_height = spec.min_size.height;
  int mask = GDK_HINT_MIN_SIZE;
  if (spec.max_size) {
    hints.max_width = spec.max_size->width;
    hints.max_height = spec.max_size->height;
    mask |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(win, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  gtk_window_set_resizable(win, spec.resizable);
  gtk_window_set_decorated(win, spec.decorations);
  gtk_window_set_keep_above(win, spec.always_on_top);
  if (!spec.minimizable && !spec.maximizable) {
    gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);
  }
  if (spec.transparent) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_));
    if (visual != nullptr) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  content_ = webkit_user_content_manager_new();
  WebKitUserScript* ipc = webkit_user_script_new(
      kInvokeStartScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, ipc);
  webkit_user_script_unref(ipc);
  WebKitUserScript* own = webkit_user_script_new(
      spec.start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, own);
  webkit_user_script_unref(own);
  g_signal_connect(content_, "script-message-with-reply-received::vesperlyIpc",
                   G_CALLBACK(on_invoke), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "vesperlyIpc",
                                                                         nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_,
                                       "web-context", webkit_web_context_get_default(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, fragment_address(spec.initial_route).c_str());
}

Status GtkShellWindow::evaluate(std::string_view script) {
  auto self = shared_from_this();
  host_.post_to_ui([self, text = std::string(script)] {
    webkit_web_view_evaluate_javascript(self->view_, text.c_str(),
                                        static_cast<gssize>(text.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
  return Ok();
}

Status GtkShellWindow::unminimize() {
  gtk_window_deiconify(window());
  return Ok();
}

Status GtkShellWindow::show() {
  gtk_widget_show(window_);
  return Ok();
}

Status GtkShellWindow::hide() {
  gtk_widget_hide(window_);
  return Ok();
}

Status GtkShellWindow::focus() {
  gtk_window_present(window());
  return Ok();
}

Result<bool> GtkShellWindow::is_visible() { return gtk_widget_get_visible(window_) != FALSE; }

Status GtkShellWindow::set_outer_position(int32_t x, int32_t y) {
  const int scale = gtk_widget_get_scale_factor(window_);
  gtk_window_move(window(), x / (scale > 0 ? scale : 1), y / (scale > 0 ? scale : 1));
  return Ok();
}

}  // namespace vesperly
