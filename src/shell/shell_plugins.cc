#include "shell/shell_plugins.h"

#include <atomic>

#include "base/json_text.h"
#include "shell/deep_links.h"
#include "shell/generated_context.h"
#include "shell/run_events.h"
#include "shell/shell_context.h"

namespace vesperly {

void register_shell_plugins(PageInvokeRouter& router, const AppHandle& app,
                            std::shared_ptr<const GeneratedContext> context) {
  router.register_shell_command("plugin:deep-link|get_current",
                                [app](ShellInvokeCall, ShellInvokeReply reply) {
                                  auto links = current_deep_links(app);
                                  reply(links ? json_string_array_text(*links) : std::string("null"));
                                });
  // The scheme is registered by the program's desktop entry; nothing to do at run time.
  router.register_shell_command("plugin:deep-link|register",
                                [](ShellInvokeCall, ShellInvokeReply reply) { reply(std::string("null")); });
  router.register_shell_command("plugin:process|restart",
                                [app](ShellInvokeCall, ShellInvokeReply reply) {
                                  auto platform = shell_platform(app);
                                  if (!platform) {
                                    reply(Error{"the shell has no platform"});
                                    return;
                                  }
                                  Status asked = platform->request_exit(kRestartExitCode);
                                  if (!asked.ok()) {
                                    reply(Error{asked.error()});
                                    return;
                                  }
                                  reply(std::string("null"));
                                });
  router.register_shell_command("plugin:app|version",
                                [context](ShellInvokeCall, ShellInvokeReply reply) {
                                  reply(json_string_text(context->package.version));
                                });
  router.register_shell_command("plugin:app|name",
                                [context](ShellInvokeCall, ShellInvokeReply reply) {
                                  reply(json_string_text(context->package.name));
                                });
  router.register_shell_command("plugin:app|identifier",
                                [context](ShellInvokeCall, ShellInvokeReply reply) {
                                  reply(json_string_text(context->config.identifier));
                                });
  auto next_listener = std::make_shared<std::atomic<uint64_t>>(0);
  router.register_shell_command("plugin:event|listen",
                                [next_listener](ShellInvokeCall, ShellInvokeReply reply) {
                                  reply(std::to_string(++*next_listener));
                                });
  router.register_shell_command("plugin:event|unlisten",
                                [](ShellInvokeCall, ShellInvokeReply reply) { reply(std::string("null")); });
}

}  // namespace vesperly
