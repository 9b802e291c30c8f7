// Test fixture of the command bodies' tests: a fresh home and program, the commands called as the
// page calls them, and the rows and state those tests set up or read back. Compiled once, out of
// line, as one of the commands test's own files.
// Thread-safety: the test's main thread only (the commands' own threads stop with the fixture).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/app_handle.h"
#include "testing/temp_home.h"

namespace vesperly::test {

class CommandBodies : public ::testing::Test {
 protected:
  std::string call(const std::string& name, const std::string& args = "{}");
  nlohmann::json call_json(const std::string& name, const std::string& args = "{}");
  void exec(const std::string& sql);
  void block(const std::string& id, int64_t start_ms, const std::string& app_name,
             const std::string& domain = "", const std::string& title = "t");
  std::vector<std::string> ids(const nlohmann::json& blocks);
  void open_segment(int64_t started_ms, int64_t last_seen_ms);
  bool segment_open();
  std::string setting(const std::string& key);

  test::TempHome home_;
  AppHandle app_;
  // The commands start runtime threads; they end with the test, before its home is removed.
  RuntimeStopGuard stop_app_{app_};
};

}  // namespace vesperly::test
