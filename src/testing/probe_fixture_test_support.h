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
  void desktop(const nlohmann::json& document) {
    home_.write_file("macsim/desktop.json", document.dump());
  }
  // One fault answer for the next call of `tool` whose arguments hold `match`.
  void answer(const std::string& tool, const std::string& match, const std::string& stdout_text,
              int exit_status = 0) {
    faults_[tool].push_back(
        {{"match", match}, {"stdout", stdout_text}, {"exit", exit_status}, {"count", 1}});
    home_.set_faults(faults_);
  }
  void hang(const std::string& tool, int sleep_ms) {
    faults_[tool].push_back({{"sleep_ms", sleep_ms}, {"stdout", "late\n"}});
    home_.set_faults(faults_);
  }
  std::vector<std::string> scripts() {
    std::vector<std::string> out;
    for (const auto& call : home_.calls_of("osascript")) {
      const auto& args = call["args"];
      out.push_back(args.size() == 2 ? args[1].get<std::string>() : std::string("?"));
    }
    return out;
  }
  std::vector<nlohmann::json> calls_of(const std::string& tool) { return home_.calls_of(tool); }

  TempHome home_;
  nlohmann::json faults_ = nlohmann::json::object();
};

}  // namespace vesperly::test
