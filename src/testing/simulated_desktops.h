// Test support for the capture tests: simulated desktops as the simulator reads them, built
// once here rather than in every test file that lists one.
// Thread-safety: pure functions.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vesperly::test {

// One window of a process in the simulated desktop.
nlohmann::json window(const std::string& title, int x, int y, int w, int h);

// The desktop of the done-when list: a front terminal whose shell sits in a project, an Electron
// editor, a background browser window, and two small windows at the size limit.
nlohmann::json working_desktop(const std::string& project, const std::string& service);

// One window of an application in front, the user `idle` seconds away.
nlohmann::json front_window(const std::string& app, const std::string& title, int idle = 0);

}  // namespace vesperly::test
