#include <array>

#include "bridge/auth_token.h"
#include "bridge/native_http_relay.h"
#include "commands/handler_support.h"
#include "commands/sign_in.h"
#include "platform/command_runner.h"
#include "store/sync_log.h"
#include "views/agent_bootstrap.h"
#include "views/boot_snapshot.h"
#include "views/pending_uploads.h"

namespace vesperly {

Result<bool> clear_auth_token_blocking(const AppHandle& app) {
  // Deletes the item (an absent one counts as deleted), marks the snapshot dirty and empties
  // the cache.
  VSP_RETURN_IF_ERROR(delete_auth_token_from_keychain(app));
  VSP_RETURN_IF_ERROR(boot_snapshot_cached(app));
  if (run_command_stdout("security", {"find-generic-password", "-a", kAuthTokenAccount, "-s",
                                      kAuthTokenService, "-w"})) {
    return Error{"clear_auth_token: token still present after delete"};
  }
  return true;
}

namespace {

constexpr CommandHandler kSyncHandlers[] = {
    {"get_pending_activity_blocks",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(PendingArgs pending, args.record<PendingArgs>("args"));
       AppHandle app = c.app;
       return CommandBody([app, pending] { return pending_activity_blocks_reply(app, pending); });
     }},
    {"mark_blocks_synced",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(MarkSyncedArgs marks, args.record<MarkSyncedArgs>("args"));
       AppHandle app = c.app;
       return body_of([app, marks] { return mark_synced_batch(app, marks); });
     }},
    {"record_sync_log",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(SyncLogArgs log, args.record<SyncLogArgs>("args"));
       AppHandle app = c.app;
       return body_of([app, log] { return record_sync_log_blocking(app, log); });
     }},
    {"get_agent_bootstrap",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return body_of([app] { return get_agent_bootstrap_blocking(app); });
     }},
    {"set_auth_token",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(std::string token, args.text("token"));
       AppHandle app = c.app;
       return body_of([app, token] { return set_auth_token_blocking(app, token); });
     }},
    {"clear_auth_token",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return body_of([app] { return clear_auth_token_blocking(app); });
     }},
    {"get_auth_token",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return CommandBody([app]() -> Result<std::string> {
         return serialize_command_result(get_auth_token_blocking(app));
       });
     }},
    {"get_auth_header",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return CommandBody([app]() -> Result<std::string> {
         return serialize_command_result(get_auth_header_blocking(app));
       });
     }},
    {"native_http_json",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       Result<NativeHttpRequest> request = args.record<NativeHttpRequest>("request");
       if (!request.ok()) return Error{std::move(request).error()};
       AppHandle app = c.app;
       return CommandBody([app, request = std::move(request).value()]() -> Result<std::string> {
         Result<NativeHttpResponse> response = native_http_json(app, request);
         if (!response.ok()) return Error{std::move(response).error()};
         return serialize_native_http_response(*response);
       });
     }},
};

}  // namespace

std::span<const CommandHandler> sync_command_handlers() { return kSyncHandlers; }

}  // namespace vesperly
