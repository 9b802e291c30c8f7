// Where a page's invoke call goes. The shell's own commands ("plugin:<namespace>|<command>") are
// checked against the grant table for the calling window and answered by the handlers the shell
// registers; every other name goes to the program's command dispatch, handed in at assembly.
// Calls from pages the program does not serve are refused.
// Thread-safety: handle() from any thread; handlers are registered before the first page loads.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "commands/invoke.h"
#include "platform/app_handle.h"
#include "base/result.h"

namespace vesperly {

struct GeneratedContext;

// The page's calls travel as the command surface's own call and reply types.
using ShellInvokeCall = InvokeCall;
using ShellInvokeReply = InvokeReply;

class PageInvokeRouter {
 public:
  PageInvokeRouter(std::shared_ptr<const GeneratedContext> context,
                   ShellCommandHandler program_commands);

  void register_shell_command(std::string name, ShellCommandHandler handler);

  // `message` is the page's {"cmd": text, "args": object} as JSON text.
  void handle(std::string_view message, const std::string& window_label, bool local_page,
              ShellInvokeReply reply) const;

 private:
  std::shared_ptr<const GeneratedContext> context_;
  ShellCommandHandler program_commands_;
  std::map<std::string, ShellCommandHandler, std::less<>> shell_commands_;
};

// The reply as the page's start script expects it: {"ok": <reply>} or {"error": "<text>"}.
std::string page_reply_envelope(const Result<std::string>& reply);

}  // namespace vesperly
