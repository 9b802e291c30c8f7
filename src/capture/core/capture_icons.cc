#include "capture/core/capture_icons.h"

#include "store/icon_requests.h"

namespace vesperly {
namespace {

class RuntimeCaptureIcons final : public CaptureIcons {
 public:
  std::optional<std::string> cached_app_icon(const AppHandle& app,
                                             const std::string& app_name) override {
    return icon_requests(app).cached_url(icon_key(app_name));
  }
  std::optional<std::string> request_app_icon(const AppHandle& app, std::string_view app_name,
                                              std::optional<int32_t> pid) override {
    return vesperly::request_app_icon(app, app_name, pid);
  }
  std::optional<std::string> favicon_url(std::string_view domain) override {
    return vesperly::favicon_url(domain);
  }
};

}  // namespace

std::shared_ptr<CaptureIcons> runtime_capture_icons() {
  return std::make_shared<RuntimeCaptureIcons>();
}

void install_capture_icons(const AppHandle& app, std::shared_ptr<CaptureIcons> icons) {
  app.manage(std::move(icons));
}

void install_capture_icons_part(const AppHandle& app) {
  (void)app.manage_once<CaptureIcons>(runtime_capture_icons());
}

std::shared_ptr<CaptureIcons> capture_icons(const AppHandle& app) {
  return app.find<CaptureIcons>();
}

}  // namespace vesperly
