// The application's webview windows as the rest of the program reaches them: a list of windows,
// each able to evaluate a script in its page. The shell provides the real list; until it has
// windows (and in tests that do not care) the list is empty.
// Thread-safety: implementations must allow webview_windows() and evaluate() from any thread;
// an evaluation is handed to the window's own thread and not waited for.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vesperly {

class AppWindow {
 public:
  virtual ~AppWindow() = default;
  // The window's label ("main", "agent-status").
  virtual std::string label() const = 0;
  // Queues `script` for evaluation in the window's page; an error when the window refuses it.
  virtual Status evaluate(std::string_view script) = 0;
};

class AppWindows {
 public:
  virtual ~AppWindows() = default;
  // Every webview window, hidden ones included, in no particular order.
  virtual std::vector<std::shared_ptr<AppWindow>> webview_windows() = 0;
};

// A shell without windows.
class NoAppWindows final : public AppWindows {
 public:
  std::vector<std::shared_ptr<AppWindow>> webview_windows() override { return {}; }
};

}  // namespace vesperly
