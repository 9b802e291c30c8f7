// Connects the write queue (store) to the layers above it: icons of flushed blocks come from
// app_icon_url_or_enqueue and commits are announced on the runtime event bus. Set-up calls it
// once, before start_write_queue.
// Thread-safety: safe from any thread; the hooks it installs are themselves thread-safe.
#pragma once

#include "platform/app_handle.h"

namespace vesperly {

void install_write_queue_services(const AppHandle& app);

}  // namespace vesperly
