// The application handle: what every subsystem is given of the running application. The shell
// builds it once from the generated application configuration; tests build their own. Copies
// share one Runtime (platform/runtime.h): the managed state (one instance per type, as the shell
// registers them), the window list and the threads, so a copy handed to a thread reaches the
// same state as the original and a handle built apart shares nothing with it.
// Thread-safety: safe to copy and use from any thread; managed objects guard themselves.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/app_windows.h"
#include "platform/runtime.h"

namespace vesperly {

struct AppConfig {
  // Names the application data directory and the keychain service of the store's passphrase.
  std::string identifier = "com.vesperly.desktop";
};

class WeakAppHandle;

class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(AppConfig config) : config_(std::move(config)) {}
  const AppConfig& config() const { return config_; }

  // A reference that does not keep the runtime alive: for callbacks the runtime itself holds
  // (installed hooks, stop actions), which would otherwise keep it from ever being destroyed.
  WeakAppHandle weak() const;

  // Registers `state` as the managed instance of T, replacing an earlier one.
  template <typename T>
  void manage(std::shared_ptr<T> state) const {
    runtime_->manage<T>(std::move(state));
  }

  // The part T. The set-up installs every part it knows; in a runtime no set-up assembled (a
  // test's own) a default-constructed one is made on first use, and after the set-up such a
  // late part is named in Runtime::late_parts().
  template <typename T>
  std::shared_ptr<T> managed() const {
    return runtime_->managed<T>();
  }

  // Installs a default-constructed part T unless one is installed already: the set-up's way.
  template <typename T>
  void install_part() const {
    runtime_->install_part<T>();
  }

  // The managed instance of T, or null when none is registered; registers nothing.
  template <typename T>
  std::shared_ptr<T> find() const {
    return runtime_->find<T>();
  }

  // Registers `state` unless a T is registered already; answers whether it was registered.
  template <typename T>
  bool manage_once(std::shared_ptr<T> state) const {
    return runtime_->manage_once<T>(std::move(state));
  }

  void set_windows(std::shared_ptr<AppWindows> windows) const {
    runtime_->set_windows(std::move(windows));
  }
  std::shared_ptr<AppWindows> windows() const { return runtime_->windows(); }

  // The runtime every copy of this handle shares: its threads and its stop.
  Runtime& runtime() const { return *runtime_; }
  // Stops the runtime's threads in their stated order (see platform/runtime.h).
  void stop() const { runtime_->stop(); }

 private:
  friend class WeakAppHandle;
  AppHandle(AppConfig config, std::shared_ptr<Runtime> runtime)
      : config_(std::move(config)), runtime_(std::move(runtime)) {}

  AppConfig config_;
  std::shared_ptr<Runtime> runtime_ = std::make_shared<Runtime>();
};

class WeakAppHandle {
 public:
  // The handle while its runtime lives; nothing once every AppHandle copy is gone.
  std::optional<AppHandle> lock() const {
    std::shared_ptr<Runtime> runtime = runtime_.lock();
    if (!runtime) return std::nullopt;
    return AppHandle(config_, std::move(runtime));
  }

 private:
  friend class AppHandle;
  WeakAppHandle(AppConfig config, std::weak_ptr<Runtime> runtime)
      : config_(std::move(config)), runtime_(std::move(runtime)) {}

  AppConfig config_;
  std::weak_ptr<Runtime> runtime_;
};

inline WeakAppHandle AppHandle::weak() const { return WeakAppHandle(config_, runtime_); }

// Stops the runtime of `app` when it leaves scope: the end of a program, or of a command that
// started runtime threads. Holds a copy of the handle, so the runtime lives until then.
class RuntimeStopGuard {
 public:
  explicit RuntimeStopGuard(AppHandle app) : app_(std::move(app)) {}
  ~RuntimeStopGuard() { app_.stop(); }
  RuntimeStopGuard(const RuntimeStopGuard&) = delete;
  RuntimeStopGuard& operator=(const RuntimeStopGuard&) = delete;

 private:
  AppHandle app_;
};

}  // namespace vesperly
