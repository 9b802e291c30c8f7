// Test fixture: a fresh temporary home. HOME points at it and MACSIM_HOME at its "macsim" folder,
// so the store, the keychain and the simulated desktop of one test never meet another's.
// Also reads and writes the simulator's files (fault switches, the call log; see
// tools/macsim/README.md). Thread-safety: set-up and tear-down on the test's main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesperly::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path macsim_home() const { return home_ / "macsim"; }
  // Where the store lives for the default application identifier.
  std::filesystem::path app_data_dir() const;

  // Replaces the simulator's fault switches (faults.json) with `faults`.
  void set_faults(const nlohmann::json& faults) const;
  void clear_faults() const;
  // The simulator's call log, one JSON object per call, oldest first.
  std::vector<nlohmann::json> calls() const;
  // The calls of one tool.
  std::vector<nlohmann::json> calls_of(const std::string& tool) const;

  void write_file(const std::filesystem::path& relative, const std::string& text) const;
  std::string read_file(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path home_;
  std::optional<std::string> saved_home_;
  std::optional<std::string> saved_macsim_home_;
};

}  // namespace vesperly::test
