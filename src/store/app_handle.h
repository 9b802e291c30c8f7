// The application handle: what every subsystem is given of the running application. The shell
// builds it once from the generated application configuration; tests build their own.
// Thread-safety: immutable after construction; share freely.
#pragma once

#include <string>

namespace vesperly {

struct AppConfig {
  // Names the application data directory and the keychain service of the store's passphrase.
  std::string identifier = "com.vesperly.desktop";
};

class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(AppConfig config) : config_(std::move(config)) {}
  const AppConfig& config() const { return config_; }

 private:
  AppConfig config_;
};

}  // namespace vesperly
