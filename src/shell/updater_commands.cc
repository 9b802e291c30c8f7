// The page's updater commands (updater.h): each runs the updater's blocking call as a spawned
// task and answers with its text; apart from the updater so that neither unit carries the
// other's templates.
#include "shell/updater.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/json_text.h"
#include "events/dom_events.h"

namespace vesperly {

void register_updater_commands(PageInvokeRouter& router, const AppHandle& app,
                               std::shared_ptr<Updater> updater,
                               std::shared_ptr<ShellPlatform> platform) {
  auto spawned = [platform](std::function<Result<std::string>()> body) {
    return [platform, body](ShellInvokeCall, ShellInvokeReply reply) {
      platform->spawn_task([body, reply] { reply(body()); });
    };
  };
  auto as_null = [](const Status& status) -> Result<std::string> {
    if (!status.ok()) return Error{status.error()};
    return std::string("null");
  };
  // The page names the found update by this number in its download call; the updater keeps
  // only the latest found one, which is what download fetches.
  auto next_rid = std::make_shared<std::atomic<int64_t>>(1);
  router.register_shell_command("plugin:updater|check",
                                spawned([updater, next_rid]() -> Result<std::string> {
                                  VSP_ASSIGN_OR_RETURN(auto found, updater->check());
                                  if (!found) return std::string("null");
                                  // Members in ascending byte order, as the page has always
                                  // had them.
                                  JsonObjectWriter reply;
                                  reply.add("body", found->body)
                                      .add("currentVersion", found->current_version)
                                      .add("date", found->date)
                                      .add("rid", next_rid->fetch_add(1))
                                      .add("version", found->version);
                                  return reply.text();
                                }));
  DownloadProgressFn tell_page = [app](const DownloadProgress& progress) {
    // Members in ascending byte order, as the page has always had them.
    JsonObjectWriter detail;
    detail.add("length", progress.length).add("received", progress.received);
    emit_dom_event_with_detail_text(app, kUpdateProgressEvent, detail.text());
  };
  router.register_shell_command(
      "plugin:updater|download",
      spawned([updater, as_null, tell_page] { return as_null(updater->download(tell_page)); }));
  router.register_shell_command(
      "plugin:updater|install", spawned([updater, as_null] { return as_null(updater->install()); }));
  router.register_shell_command("plugin:updater|download_and_install",
                                spawned([updater, as_null, tell_page]() -> Result<std::string> {
                                  VSP_RETURN_IF_ERROR(updater->download(tell_page));
                                  return as_null(updater->install());
                                }));
}

}  // namespace vesperly
