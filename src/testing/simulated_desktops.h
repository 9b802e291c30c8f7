// Test support for the capture tests: simulated desktops as the simulator reads them, built
// once here rather than in every test file that lists one.
// Thread-safety: pure functions.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vesperly::test {

// One window of a process in the simulated desktop.
nlohmann::json window(const std::string& title, int x, int y, int w = 1200, int h = 800);

// A desktop of one built-in monitor with these processes, nobody idle; `extra`'s members are
// added to it or replace its own.
nlohmann::json desktop_of(nlohmann::json processes,
                          nlohmann::json extra = nlohmann::json::object());

// The desktop of the done-when list: a front terminal whose shell sits in a project, an Electron
// editor, a background browser window, and two small windows at the size limit.
nlohmann::json working_desktop(const std::string& project, const std::string& service);

// One window of an application in front, the user `idle` seconds away.
nlohmann::json front_window(const std::string& app, const std::string& title, int idle = 0);

}  // namespace vesperly::test
