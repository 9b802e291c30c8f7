#include "testing/probe_fixture_test_support.h"

namespace vesperly::test {

ProbeTest::ProbeTest() = default;
ProbeTest::~ProbeTest() = default;

void ProbeTest::desktop(const nlohmann::json& document) {
  home_.write_file("macsim/desktop.json", document.dump());
}

void ProbeTest::answer(const std::string& tool, const std::string& match,
                       const std::string& stdout_text, int exit_status) {
  faults_[tool].push_back(
      {{"match", match}, {"stdout", stdout_text}, {"exit", exit_status}, {"count", 1}});
  home_.set_faults(faults_);
}

void ProbeTest::hang(const std::string& tool, int sleep_ms) {
  faults_[tool].push_back({{"sleep_ms", sleep_ms}, {"stdout", "late\n"}});
  home_.set_faults(faults_);
}

std::vector<std::string> ProbeTest::scripts() {
  std::vector<std::string> out;
  for (const auto& call : home_.calls_of("osascript")) {
    const auto& args = call["args"];
    out.push_back(args.size() == 2 ? args[1].get<std::string>() : std::string("?"));
  }
  return out;
}

std::vector<nlohmann::json> ProbeTest::calls_of(const std::string& tool) {
  return home_.calls_of(tool);
}

}  // namespace vesperly::test
