// Test support for the probes: a temporary home whose simulated desktop a test writes, and the
// scripts the probes handed to osascript, read back from the simulator's call log.
// Thread-safety: the test's main thread only.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/temp_home.h"

namespace vesperly::test {

class ProbeTest : public ::testing::Test {
 protected:
  ProbeTest();
  ~ProbeTest() override;

  void desktop(const nlohmann::json& document);
  // One fault answer for the next call of `tool` whose arguments hold `match`.
  void answer(const std::string& tool, const std::string& match, const std::string& stdout_text,
              int exit_status = 0);
  void hang(const std::string& tool, int sleep_ms);
  std::vector<std::string> scripts();
  std::vector<nlohmann::json> calls_of(const std::string& tool);

  TempHome home_;
  nlohmann::json faults_ = nlohmann::json::object();
};

}  // namespace vesperly::test
