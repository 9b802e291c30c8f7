#include "shell/shell_context.h"

#include <utility>

namespace vesperly {
namespace {

// The platform's windows as the rest of the program sees them.
class PlatformWindows final : public AppWindows {
 public:
  explicit PlatformWindows(std::weak_ptr<ShellPlatform> platform)
      : platform_(std::move(platform)) {}
  std::vector<std::shared_ptr<AppWindow>> webview_windows() override {
    auto platform = platform_.lock();
    if (!platform) return {};
    auto windows = platform->windows();
    return {windows.begin(), windows.end()};
  }

 private:
  std::weak_ptr<ShellPlatform> platform_;
};

}  // namespace

void install_shell_platform(const AppHandle& app, std::shared_ptr<ShellPlatform> platform) {
  app.set_windows(std::make_shared<PlatformWindows>(platform));
  auto context = std::make_shared<ShellContext>();
  context->platform = std::move(platform);
  app.manage(context);
}

std::shared_ptr<ShellPlatform> shell_platform(const AppHandle& app) {
  auto context = app.find<ShellContext>();
  return context ? context->platform : nullptr;
}

}  // namespace vesperly
