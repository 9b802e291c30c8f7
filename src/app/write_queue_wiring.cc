#include "app/write_queue_wiring.h"

#include <optional>
#include <string>

#include "store/write_queue_hooks.h"
#include "views/icon_requests.h"
#include "events/runtime_events.h"

namespace vesperly {

void install_write_queue_services(const AppHandle& app) {
  WriteQueueHooks hooks;
  hooks.app_icon_url = [](Connection& db, const AppHandle& app, std::string_view app_name) {
    return app_icon_url_or_enqueue(db, app, app_name);
  };
  // The hooks live in the runtime of `app`; a strong handle there would keep it alive.
  const WeakAppHandle weak = app.weak();
  hooks.write_committed = [weak](uint32_t count, uint64_t duration_ms) {
    if (std::optional<AppHandle> live = weak.lock()) {
      publish_runtime_event(*live, "writer", WriteCommitted{count, duration_ms});
    }
  };
  hooks.block_flushed = [weak](const std::string& block_id, double duration_minutes) {
    if (std::optional<AppHandle> live = weak.lock()) {
      publish_runtime_event(*live, "capture", BlockFlushed{block_id, duration_minutes});
    }
  };
  install_write_queue_hooks(app, std::move(hooks));
}

}  // namespace vesperly
