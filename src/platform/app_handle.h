// The application handle: what every subsystem is given of the running application. The shell
// builds it once from the generated application configuration; tests build their own. Copies
// share one set of managed state (one instance per type, as the shell registers them) and one
// window list, so a copy handed to a thread reaches the same state as the original.
// Thread-safety: safe to copy and use from any thread; managed objects guard themselves.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <utility>

#include "platform/app_windows.h"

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

  // Registers `state` as the managed instance of T, replacing an earlier one.
  template <typename T>
  void manage(std::shared_ptr<T> state) const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->states[std::type_index(typeid(T))] = std::move(state);
  }

  // The managed instance of T; a default-constructed one is registered on first use.
  template <typename T>
  std::shared_ptr<T> managed() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    std::shared_ptr<void>& slot = shared_->states[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return std::static_pointer_cast<T>(slot);
  }

  // The managed instance of T, or null when none is registered; registers nothing.
  template <typename T>
  std::shared_ptr<T> find() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    auto it = shared_->states.find(std::type_index(typeid(T)));
    if (it == shared_->states.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // Registers `state` unless a T is registered already; answers whether it was registered.
  template <typename T>
  bool manage_once(std::shared_ptr<T> state) const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    std::shared_ptr<void>& slot = shared_->states[std::type_index(typeid(T))];
    if (slot) return false;
    slot = std::move(state);
    return true;
  }

  void set_windows(std::shared_ptr<AppWindows> windows) const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->windows = std::move(windows);
  }
  std::shared_ptr<AppWindows> windows() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->windows;
  }

 private:
  struct Shared {
    // Guards `states` and `windows`; held only to look up or replace an entry, never while a
    // managed object is used.
    std::mutex mutex;
    std::map<std::type_index, std::shared_ptr<void>> states;
    std::shared_ptr<AppWindows> windows = std::make_shared<NoAppWindows>();
  };

  AppConfig config_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace vesperly
