// A fixture of two application handles in one process, each with its own runtime, both stopped
// after the case: for tests that show process state stays with the handle that made it.
// Thread-safety: as a gtest fixture, one case on one thread.
#pragma once

#include <gtest/gtest.h>

#include "platform/app_handle.h"
#include "testing/temp_home.h"

namespace vesperly::test {

class TwoRuntimesFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    first.stop();
    second.stop();
  }

  TempHome home;
  AppHandle first{AppConfig{"com.vesperly.first"}};
  AppHandle second{AppConfig{"com.vesperly.second"}};
};

}  // namespace vesperly::test
