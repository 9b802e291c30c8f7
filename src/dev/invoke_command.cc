// `vesperly-dev invoke NAME [JSON] [--window LABEL]`: runs one command through the command
// surface's own dispatch, as the interface would call it, against the demo home, and prints the
// reply (exit 0) or the error text (exit 1). The write queue runs meanwhile, so what a command
// hands to it is committed before the console exits.
#include <cstdio>
#include <string>

#include "app/setup.h"
#include "base/json_text.h"
#include "commands/invoke.h"
#include "dev/commands.h"
#include "store/write_queue.h"

namespace vesperly::dev {
namespace {

constexpr const char* kUsage =
    "usage: vesperly-dev invoke NAME [JSON-ARGUMENTS] [--window main|agent-status]\n";

}  // namespace

int invoke_command(const Args& args) {
  std::string name;
  std::string json = "{}";
  std::string window = "main";
  bool have_json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--window") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "vesperly-dev: invoke: --window needs a window label\n%s", kUsage);
        return 2;
      }
      window = args[++i];
    } else if (name.empty()) {
      name = args[i];
    } else if (!have_json) {
      json = args[i];
      have_json = true;
    } else {
      std::fprintf(stderr, "vesperly-dev: invoke: unexpected argument '%s'\n%s", args[i].c_str(),
                   kUsage);
      return 2;
    }
  }
  if (name.empty()) {
    std::fprintf(stderr, "vesperly-dev: invoke: missing the command name\n%s", kUsage);
    return 2;
  }
  // The interface always sends an object; anything else would reach the command as no
  // arguments at all and pass unnoticed.
  if (!is_json_object_text(json)) {
    std::fprintf(stderr, "vesperly-dev: invoke: the arguments are not a JSON object: %s\n%s",
                 json.c_str(), kUsage);
    return 2;
  }

  AppHandle app;
  RuntimeStopGuard stop_at_end(app);
  // Every service, as in the program; only the write queue runs.
  const ProgramParts parts{.capture = false,
                           .views = false,
                           .bridge = false,
                           .shell = false,
                           .log_start_and_end = false};
  if (Status started = assemble_program(app, parts); !started.ok()) {
    std::fprintf(stderr, "vesperly-dev: invoke: %s\n", started.error().c_str());
    return 1;
  }
  Result<std::string> reply = invoke_command_and_wait(app, InvokeCall{name, json, window});
  flush_write_queue(app);
  if (!reply.ok()) {
    std::fprintf(stderr, "%s\n", reply.error().c_str());
    return 1;
  }
  std::printf("%s\n", reply->c_str());
  return 0;
}

}  // namespace vesperly::dev
