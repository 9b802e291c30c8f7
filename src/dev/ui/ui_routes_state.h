// What the console's routes answer from, shared by every connection of one server: the
// program, the page's token, the assets folder and the stand-in shell. Apart from ui_routes.h
// so that the server, which only fills it in, does not take in the HTTP messages.
// Thread-safety: filled in before the server accepts, then only read.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "dev/ui/console_shell.h"
#include "platform/app_handle.h"

namespace vesperly::dev {

struct UiRoutes {
  AppHandle app;
  std::string token;
  std::filesystem::path root;  // canonical
  std::shared_ptr<ConsoleShell> shell;
};

}  // namespace vesperly::dev
