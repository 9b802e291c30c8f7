// The runtime: the one owner of a running application's process-wide state. It holds the
// registry of managed states (one instance per type, the runtime's parts) and the threads the
// subsystems start, and stops them in a fixed order. The set-up installs every part and then
// seals the runtime; a part first asked for after that is a part the set-up lacks, and is named
// in late_parts() as it is made (a test asserts none of the set-up's own is among them). Every AppHandle copy shares one Runtime; a test
// builds its own by building its own handle, so two handles in one process never share a
// connection, a queue or a slot.
//
// stop() order: the capture threads (supervisor, watchdog) are woken and joined first, so they
// queue nothing more; then the bridge and view threads; then the write queue, whose sender is
// dropped and whose writer commits everything queued before it is joined. Each stage's own stop
// actions run before its threads are joined.
// Thread-safety: every member is safe from any thread; stop() from any thread but a runtime
// thread (a runtime thread calling it skips joining itself).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/app_windows.h"

namespace vesperly {

// When a thread or a stop action runs in stop(), earliest first.
enum class StopStage { kCapture = 0, kBridgeAndViews = 1, kWriteQueue = 2 };

class Runtime {
 public:
  Runtime() = default;
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The registry; see AppHandle for what each does.
  template <typename T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard<std::mutex> lock(mutex_);
    states_[std::type_index(typeid(T))] = std::move(state);
  }
  template <typename T>
  std::shared_ptr<T> managed() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<void>& slot = states_[std::type_index(typeid(T))];
    if (!slot) {
      if (sealed_) note_late_part(typeid(T));
      slot = std::make_shared<T>();
    }
    return std::static_pointer_cast<T>(slot);
  }
  // The set-up's way to make a part: a default one unless one is installed already (a test may
  // have put its own in first).
  template <typename T>
  void install_part() {
    (void)manage_once<T>(std::make_shared<T>());
  }
  template <typename T>
  std::shared_ptr<T> find() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }
  template <typename T>
  bool manage_once(std::shared_ptr<T> state) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<void>& slot = states_[std::type_index(typeid(T))];
    if (slot) return false;
    slot = std::move(state);
    return true;
  }

  // Ends the set-up's installing: from here on a part made on first use is a late part.
  void seal_parts();
  // The parts made on first use after seal_parts(), by type name, in the order they were made.
  std::vector<std::string> late_parts() const;

  void set_windows(std::shared_ptr<AppWindows> windows);
  std::shared_ptr<AppWindows> windows();

  // Starts `body` on a joinable thread named `name` (at most 15 bytes are kept), joined by
  // stop() in `stage`. After stop() has begun nothing is started: "runtime is stopping".
  Status spawn(StopStage stage, std::string name, std::function<void()> body);
  // Runs `action` in stop(), in `stage`, before that stage's threads are joined. Actions
  // registered after stop() has begun are dropped.
  void on_stop(StopStage stage, std::function<void()> action);

  // Whether stop() has begun; the loops of runtime threads end when it answers true.
  bool stopping() const;
  // Sleeps for `duration` or until stop() begins; answers false when woken by the stop.
  bool sleep_for(std::chrono::milliseconds duration);

  // Wakes the sleepers and runs the stages in order; a second call waits for nothing more.
  void stop();

 private:
  struct Stage {
    std::vector<std::function<void()>> actions;
    std::vector<std::thread> threads;
  };

  // Keeps the name of a part made after the seal; called with mutex_ held.
  void note_late_part(const std::type_info& type);

  // Guards the registry, the seal, the late parts and the window list; held only to look up or
  // replace an entry.
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  bool sealed_ = false;
  std::vector<std::string> late_parts_;
  std::shared_ptr<AppWindows> windows_ = std::make_shared<NoAppWindows>();

  // Guards the stages and the stopping flag; never held while an action runs or a thread joins.
  mutable std::mutex stop_mutex_;
  std::condition_variable stop_wake_;
  bool stopping_ = false;
  std::array<Stage, 3> stages_;
};

}  // namespace vesperly
