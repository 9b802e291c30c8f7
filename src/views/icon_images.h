// The system's icon images that are not files: the workspace's icon for a bundle and the icon of
// a running process, each as TIFF bytes. The shell registers the platform's implementation at
// set-up; tests hand the icon worker a fake.
// Thread-safety: implementations must be callable from the icon worker thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesperly {

class IconImageService {
 public:
  virtual ~IconImageService() = default;
  // The workspace's icon of the file at `bundle_path`; none when it has no TIFF form.
  virtual std::optional<std::string> workspace_icon_tiff(const std::string& bundle_path) = 0;
  // The icon of the running application with `pid`; none when there is no such application, it
  // has no icon, or the icon has no TIFF form.
  virtual std::optional<std::string> running_app_icon_tiff(int32_t pid) = 0;
};

// Answers none to everything: a platform without icon services.
class NoIconImages final : public IconImageService {
 public:
  std::optional<std::string> workspace_icon_tiff(const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> running_app_icon_tiff(int32_t) override { return std::nullopt; }
};

}  // namespace vesperly
