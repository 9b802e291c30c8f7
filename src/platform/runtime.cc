#include "platform/runtime.h"

#include <cxxabi.h>
#include <pthread.h>

#include <cstdlib>
#include <exception>
#include <system_error>

namespace vesperly {

Runtime::~Runtime() { stop(); }

void Runtime::seal_parts() {
  std::lock_guard<std::mutex> lock(mutex_);
  sealed_ = true;
}

std::vector<std::string> Runtime::late_parts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return late_parts_;
}

void Runtime::note_late_part(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
  std::free(demangled);
  late_parts_.push_back(std::move(name));
}

void Runtime::set_windows(std::shared_ptr<AppWindows> windows) {
  std::lock_guard<std::mutex> lock(mutex_);
  windows_ = std::move(windows);
}

std::shared_ptr<AppWindows> Runtime::windows() {
  std::lock_guard<std::mutex> lock(mutex_);
  return windows_;
}

Status Runtime::spawn(StopStage stage, std::string name, std::function<void()> body) {
  std::lock_guard<std::mutex> lock(stop_mutex_);
  if (stopping_) return Error{"runtime is stopping"};
  try {
    stages_[static_cast<size_t>(stage)].threads.emplace_back(
        [name = std::move(name), body = std::move(body)]() mutable {
          if (!name.empty()) {
            if (name.size() > 15) name.resize(15);
            pthread_setname_np(pthread_self(), name.c_str());
          }
          body();
        });
  } catch (const std::system_error& e) {
    return Error{e.what()};
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
  return Ok();
}

void Runtime::on_stop(StopStage stage, std::function<void()> action) {
  std::lock_guard<std::mutex> lock(stop_mutex_);
  if (stopping_) return;
  stages_[static_cast<size_t>(stage)].actions.push_back(std::move(action));
}

bool Runtime::stopping() const {
  std::lock_guard<std::mutex> lock(stop_mutex_);
  return stopping_;
}

bool Runtime::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(stop_mutex_);
  return !stop_wake_.wait_for(lock, duration, [this] { return stopping_; });
}

void Runtime::stop() {
  {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    stopping_ = true;
  }
  stop_wake_.notify_all();
  for (size_t i = 0; i < stages_.size(); ++i) {
    Stage stage;
    {
      std::lock_guard<std::mutex> lock(stop_mutex_);
      stage = std::move(stages_[i]);
      stages_[i] = Stage{};
    }
    for (auto& action : stage.actions) action();
    for (auto& thread : stage.threads) {
      if (!thread.joinable()) continue;
      // The last handle may be let go on a runtime thread itself; it cannot wait for itself.
      // That thread is the one destroying the runtime, past its last use of it, and ends right
      // after: letting it go leaves nothing running on the runtime's state.
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
  }
}

}  // namespace vesperly
