// Where the shell's core finds its platform: one managed ShellContext on the app handle, set by
// the program's assembly (or a test) before set-up runs. Installing it also makes the platform's
// windows the app handle's window list, so DOM events reach every webview window.
// Thread-safety: install once before set-up; shell_platform() from any thread.
#pragma once

#include <memory>

#include "shell/platform.h"
#include "platform/app_handle.h"

namespace vesperly {

struct ShellContext {
  std::shared_ptr<ShellPlatform> platform;
};

void install_shell_platform(const AppHandle& app, std::shared_ptr<ShellPlatform> platform);

// Null before install_shell_platform.
std::shared_ptr<ShellPlatform> shell_platform(const AppHandle& app);

}  // namespace vesperly
