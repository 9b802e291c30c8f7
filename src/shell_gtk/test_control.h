// The test-control seam of the program's test build: a private Unix socket (path in
// VESPERLY_TEST_CONTROL_SOCKET) on which a test sends one JSON request per line and reads one
// JSON answer per line: list windows, evaluate a script in a page, close a window as its close
// button does, take a screenshot, read and click the tray menu, click the tray icon, raise an
// exit request, list the runtime's late parts. Absent from the product build.
// Thread-safety: one listener thread and one thread per connection, all owned by the runtime,
// whose stop wakes them from accept and read and joins them; every request runs on the UI
// thread.
#pragma once

#include <memory>

#include "platform/app_handle.h"

namespace vesperly {

class GtkShellPlatform;

void start_test_control(const AppHandle& app, std::shared_ptr<GtkShellPlatform> platform);

}  // namespace vesperly
