// What the write queue needs from the layers above it: the icon lookup of an application and the
// two events it publishes after a commit. Set-up installs them once, before the first block is
// queued; until then blocks get no icon and nothing is published.
// Thread-safety: install and copy from any thread; the writer takes a copy for each batch.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_handle.h"
#include "store/sqlite.h"

namespace vesperly {

struct WriteQueueHooks {
  // The cached icon address of an application, read through the caller's connection (inside the
  // writer's transaction); nothing when none is cached, after queueing a request. Never waits.
  std::function<std::optional<std::string>(Connection& db, const AppHandle& app,
                                           std::string_view app_name)>
      app_icon_url;
  // `write_committed` with the source "writer".
  std::function<void(uint32_t count, uint64_t duration_ms)> write_committed;
  // `block_flushed` with the source "capture".
  std::function<void(const std::string& block_id, double duration_minutes)> block_flushed;
};

void install_write_queue_hooks(const AppHandle& app, WriteQueueHooks hooks);

// A copy of the installed hooks; members not installed are empty.
WriteQueueHooks write_queue_hooks(const AppHandle& app);

// The set-up's part of this unit in the runtime of `app`: the hooks cell (empty until set-up
// installs the hooks).
void install_write_queue_hooks_part(const AppHandle& app);

}  // namespace vesperly
