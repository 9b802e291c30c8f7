#include "capture/core/capture_icons.h"

#include <gtest/gtest.h>

#include "store/icon_requests.h"

namespace vesperly {
namespace {

TEST(CaptureIcons, a_block_icon_is_read_from_the_icon_map_without_requesting_one) {
  AppHandle app;
  install_capture_icons_part(app);
  const std::shared_ptr<CaptureIcons> icons = capture_icons(app);
  ASSERT_NE(icons, nullptr);
  EXPECT_EQ(icons->cached_app_icon(app, "Cursor"), std::nullopt);
  icon_requests(app).remember_url(icon_key("Cursor"), "data:image/png;base64,AAA");
  EXPECT_EQ(icons->cached_app_icon(app, "Cursor"), "data:image/png;base64,AAA");
  EXPECT_EQ(icon_enrichment_stats_snapshot(app).pending, 0u);
}

TEST(CaptureIcons, a_runtime_without_a_set_up_knows_no_icon_and_a_test_source_is_kept) {
  AppHandle app;
  EXPECT_EQ(capture_icons(app), nullptr);
  struct NoIcons final : CaptureIcons {
    std::optional<std::string> cached_app_icon(const AppHandle&, const std::string&) override {
      return std::nullopt;
    }
    std::optional<std::string> request_app_icon(const AppHandle&, std::string_view,
                                                std::optional<int32_t>) override {
      return std::nullopt;
    }
    std::optional<std::string> favicon_url(std::string_view) override { return std::nullopt; }
  };
  auto own = std::make_shared<NoIcons>();
  install_capture_icons(app, own);
  install_capture_icons_part(app);
  EXPECT_EQ(capture_icons(app), own);
}

}  // namespace
}  // namespace vesperly
