#include "dev/ui/console_shell.h"

#include <atomic>

#include "base/json_text.h"
#include "commands/invoke.h"

namespace vesperly::dev {

Status ConsoleShell::remember_window_call(std::string call) {
  VSP_ASSIGN_OR_RETURN(auto record, record_.lock("console shell"));
  record->window_calls.push_back(std::move(call));
  return Ok();
}

Status ConsoleShell::show_main_window() { return remember_window_call("show main"); }

Status ConsoleShell::show_agent_status_window() { return remember_window_call("show agent-status"); }

Status ConsoleShell::hide_window(std::string_view label) {
  return remember_window_call("hide " + std::string(label));
}

Status ConsoleShell::navigate_main_window(std::string_view route) {
  return remember_window_call("navigate " + std::string(route));
}

Status ConsoleShell::set_tray_state(const TrayStateInput& state) {
  VSP_ASSIGN_OR_RETURN(auto record, record_.lock("console shell"));
  record->has_tray = true;
  record->tray = state;
  return Ok();
}

std::string ConsoleShell::state_json() {
  auto record = record_.lock("console shell");
  if (!record.ok()) return JsonObjectWriter().add("error", record.error()).text();
  // Members in name order, as the page's earlier readers saw them.
  JsonObjectWriter out;
  if ((*record)->has_tray) {
    const TrayStateInput& tray = (*record)->tray;
    out.add_raw("tray", JsonObjectWriter()
                            .add("summary", tray.summary)
                            .add("toggleTrackingLabel", tray.toggle_tracking_label)
                            .add("visualState", tray.visual_state)
                            .text());
  } else {
    out.add("tray", nullptr);
  }
  return out.add("windowCalls", (*record)->window_calls).text();
}

std::shared_ptr<ConsoleShell> install_console_shell(const AppHandle& app) {
  auto shell = std::make_shared<ConsoleShell>();
  install_shell_control(app, shell);
  auto answer = [](std::string reply) {
    return [reply](InvokeCall, InvokeReply done) { done(reply); };
  };
  // A browser tab is never opened by an address of the program's scheme.
  register_shell_command(app, "plugin:deep-link|get_current", answer("null"));
  auto next_listener = std::make_shared<std::atomic<uint64_t>>(0);
  register_shell_command(app, "plugin:event|listen", [next_listener](InvokeCall, InvokeReply done) {
    done(std::to_string(++*next_listener));
  });
  register_shell_command(app, "plugin:event|unlisten", answer("null"));
  // The console runs from a build folder: there is never an update to offer.
  register_shell_command(app, "plugin:updater|check", answer("null"));
  for (const char* name : {"plugin:updater|download", "plugin:updater|install",
                           "plugin:process|restart"}) {
    register_shell_command(app, name, [name](InvokeCall, InvokeReply done) {
      done(Error{std::string(name) + " is not available in the developer console"});
    });
  }
  return shell;
}

}  // namespace vesperly::dev
