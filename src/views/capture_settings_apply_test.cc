#include "views/capture_settings_apply.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "capture/core/capture_settings.h"
#include "capture/supervisor/supervisor_control.h"
#include "store/database.h"
#include "testing/supervisor_test_support.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

class CaptureSettingsApply : public ::testing::Test {
 protected:
  void SetUp() override { fake_.env().read_settings = read_capture_settings; }

  test::TempHome home_;
  AppHandle app_;
  test::FakeCapture fake_{app_};
};

TEST_F(CaptureSettingsApply, the_reply_is_the_bootstrap_of_the_new_settings) {
  CaptureSettingsInput input;
  input.tracking_enabled = false;
  input.excluded_apps = std::vector<std::string>{" Secret "};
  input.capture_level = "full";
  auto reply = spawn_apply_capture_settings(input, app_);
  ASSERT_TRUE(reply.ok()) << reply.error();
  const auto value = nlohmann::json::parse(serialize_agent_bootstrap(*reply));
  EXPECT_EQ(value["trackingEnabled"], false);
  EXPECT_EQ(value["captureLevel"], "deep_context");
  EXPECT_EQ(value["excludedApps"], nlohmann::json::parse(R"(["Secret"])"));
  EXPECT_FALSE(read_capture_supervisor_status(app_)->running);
}

TEST_F(CaptureSettingsApply, a_failed_update_is_the_reply_error) {
  CaptureSettingsInput input;
  input.excluded_domains = std::vector<std::string>{"\xff.example"};
  input.excluded_apps = std::vector<std::string>{"\xc3"};
  auto reply = spawn_apply_capture_settings(input, app_);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().rfind("update_capture_settings excludedApps: ", 0), 0u) << reply.error();
}

}  // namespace
}  // namespace vesperly
