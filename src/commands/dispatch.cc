#include "commands/dispatch.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

#include "platform/task_threads.h"

namespace vesperly {
namespace {

// Ensures the call is answered once even when a task ends without answering.
class OnceReply {
 public:
  explicit OnceReply(InvokeReply reply) : reply_(std::move(reply)) {}
  void operator()(Result<std::string> result) {
    if (!reply_) return;
    InvokeReply reply = std::move(reply_);
    reply_ = nullptr;
    reply(std::move(result));
  }

 private:
  InvokeReply reply_;
};

// How long the runtime's stop waits for running command bodies before the exit goes on.
constexpr std::chrono::milliseconds kCommandStopWait{5'000};

// The runtime's command workers: one thread per running task or blocking call.
struct CommandWorkers {
  std::shared_ptr<TaskThreads> tasks;
};

// A blocking body runs on the worker thread itself, which the caller does not wait on; a body
// that throws gives "spawn_blocking: {}" as a failed blocking task always has.
Result<std::string> run_blocking_body(const CommandBody& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return Error{std::string("spawn_blocking: ") + e.what()};
  } catch (...) {
    return Error{"spawn_blocking: task failed"};
  }
}

Result<std::string> prepare_and_run(const CommandHandler& handler, const CommandContext& context,
                                    const CommandPayload& payload, const std::string& name,
                                    CommandMode mode) {
  CommandArgs args(name, payload);
  auto body = handler.prepare(context, args);
  if (!body.ok()) return Error{std::move(body).error()};
  if (mode != CommandMode::kBlocking) return (*body)();
  Result<std::string> result = run_blocking_body(*body);
  if (!result.ok() && !handler.reply_on_join_failure.empty() &&
      result.error().rfind("spawn_blocking: ", 0) == 0) {
    return std::string(handler.reply_on_join_failure);
  }
  return result;
}

}  // namespace

Result<std::string> not_built(std::string_view command) {
  return Error{std::string(command) + ": not built"};
}

void run_command(const AppHandle& app, CommandMode mode, const CommandHandler& handler,
                 CommandCall call, InvokeReply reply) {
  CommandContext context{app, call.window_label};
  if (mode == CommandMode::kInline) {
    try {
      reply(prepare_and_run(handler, context, call.payload, call.name, mode));
    } catch (const std::exception& e) {
      reply(Error{call.name + ": " + e.what()});
    }
    return;
  }
  auto once = std::make_shared<OnceReply>(std::move(reply));
  std::shared_ptr<TaskThreads> workers = runtime_task_threads<CommandWorkers>(
      app, StopStage::kBridgeAndViews, "command-worker", kCommandStopWait);
  Status started =
      workers->start([handler, mode, context = std::move(context), call = std::move(call), once] {
        try {
          (*once)(prepare_and_run(handler, context, call.payload, call.name, mode));
        } catch (const std::exception& e) {
          (*once)(Error{std::string("spawn_blocking: ") + e.what()});
        } catch (...) {
          (*once)(Error{"spawn_blocking: task failed"});
        }
      });
  if (!started.ok()) (*once)(Error{"spawn_blocking: " + started.error()});
}

const CommandHandler* find_command_handler(std::string_view name) {
  const std::array<std::span<const CommandHandler>, 7> groups = {
      runtime_command_handlers(), window_command_handlers(), capture_command_handlers(),
      block_command_handlers(),   sync_command_handlers(),   rule_command_handlers(),
      destination_command_handlers(),
  };
  for (std::span<const CommandHandler> group : groups) {
    for (const CommandHandler& handler : group) {
      if (handler.name == name) return &handler;
    }
  }
  return nullptr;
}

bool dispatch_invoke_command(const AppHandle& app, CommandCall call, InvokeReply& reply) {
  const CommandEntry* entry = find_command(call.name);
  if (entry == nullptr) return false;
  const CommandHandler* handler = find_command_handler(entry->name);
  if (handler == nullptr) {
    // Every name of the table has a handler (a test holds the two together).
    reply(not_built(entry->name));
    return true;
  }
  run_command(app, entry->mode, *handler, std::move(call), std::move(reply));
  return true;
}

}  // namespace vesperly
