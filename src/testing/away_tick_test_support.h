// Test fixture for the capture tick with the user away but not deeply idle: the simulated
// desktop shows Code in front, the user 120 s away, before each case.
// Thread-safety: the test's main thread only.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "capture/core/capture_settings.h"
#include "testing/capture_tick_test_support.h"

namespace vesperly::test {

// The user is away but not deeply idle, so ticks record the front application as a placeholder
// without sampling windows.
class CaptureTick : public CaptureTickTest {
 protected:
  void SetUp() override {
    CaptureTickTest::SetUp();
    desktop(front_window("Code", "main.cc", 120));
  }
  // Opens a segment with a first tick and extends it a second later; returns its last sighting.
  int64_t open_and_extend() {
    EXPECT_TRUE(tick().value());
    advance(1'000);
    EXPECT_TRUE(tick().value());
    return now();
  }
  void use_settings(CaptureSettings settings) {
    env_->read_settings = [settings](const AppHandle&) -> Result<CaptureSettings> {
      return settings;
    };
  }
};

}  // namespace vesperly::test
