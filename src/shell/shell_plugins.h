// The shell's own page commands, registered on the invoke router at assembly: deep links (the
// addresses that opened the program), process restart, the application's identity and the
// event listener bookkeeping (events themselves reach pages as DOM events). The updater's
// commands are registered by the updater.
// Thread-safety: the handlers run where the router calls them (the UI thread).
#pragma once

#include <memory>

#include "shell/page_invoke.h"
#include "platform/app_handle.h"

namespace vesperly {

struct GeneratedContext;

void register_shell_plugins(PageInvokeRouter& router, const AppHandle& app,
                            std::shared_ptr<const GeneratedContext> context);

}  // namespace vesperly
