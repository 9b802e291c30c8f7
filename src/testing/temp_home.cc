#include "testing/temp_home.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vesperly::test {
namespace {

std::optional<std::string> getenv_opt(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

TempHome::TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesperly-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  home_ = pattern;
  std::filesystem::create_directories(macsim_home());
  saved_home_ = getenv_opt("HOME");
  saved_macsim_home_ = getenv_opt("MACSIM_HOME");
  setenv("HOME", home_.c_str(), 1);
  setenv("MACSIM_HOME", macsim_home().c_str(), 1);
}

TempHome::~TempHome() {
  restore_env("HOME", saved_home_);
  restore_env("MACSIM_HOME", saved_macsim_home_);
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

std::filesystem::path TempHome::app_data_dir() const {
  return home_ / "Library" / "Application Support" / "com.vesperly.desktop";
}

void TempHome::set_faults(const nlohmann::json& faults) const {
  write_file("macsim/faults.json", faults.dump());
}

void TempHome::clear_faults() const {
  std::error_code ignored;
  std::filesystem::remove(macsim_home() / "faults.json", ignored);
}

std::vector<nlohmann::json> TempHome::calls() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(macsim_home() / "calls.log");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    out.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return out;
}

std::vector<nlohmann::json> TempHome::calls_of(const std::string& tool) const {
  std::vector<nlohmann::json> out;
  for (auto& call : calls()) {
    if (call.is_object() && call.value("tool", "") == tool) out.push_back(call);
  }
  return out;
}

void TempHome::write_file(const std::filesystem::path& relative, const std::string& text) const {
  auto path = home_ / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string TempHome::read_file(const std::filesystem::path& relative) const {
  std::ifstream in(home_ / relative, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace vesperly::test
