// Poisonable locks for process-wide state. Guarded<T> (a mutex) and GuardedRw<T> (a reader-writer
// lock) own the value they protect; a guard whose holder unwinds with an exception marks the lock
// poisoned for the rest of the process, and every later lock() fails with
// "{step}: poisoned lock: another task failed inside", the step being the caller's own name.
// Thread-safety: lock(), read() and write() may be called from any thread.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vesperly {

inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";

inline Error poisoned_lock_error(std::string_view step) {
  return Error{std::string(step) + ": " + std::string(kPoisonedLockText)};
}

namespace guarded_internal {

// Marks `poisoned` when the holder is destroyed while an exception unwinds through its scope.
class PoisonOnUnwind {
 public:
  explicit PoisonOnUnwind(std::atomic<bool>* poisoned)
      : poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
  PoisonOnUnwind(PoisonOnUnwind&& other) noexcept
      : poisoned_(std::exchange(other.poisoned_, nullptr)), exceptions_(other.exceptions_) {}
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;
  ~PoisonOnUnwind() {
    if (poisoned_ != nullptr && std::uncaught_exceptions() > exceptions_) poisoned_->store(true);
  }

 private:
  std::atomic<bool>* poisoned_;
  int exceptions_;
};

}  // namespace guarded_internal

template <typename T, typename Lock>
class [[nodiscard]] LockedRef {
 public:
  LockedRef(T* value, Lock lock, std::atomic<bool>* poisoned)
      : value_(value), lock_(std::move(lock)), poison_(poisoned) {}
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }
  T* get() const { return value_; }

 private:
  T* value_;
  Lock lock_;
  // Declared after lock_ so it is destroyed first: the mark is set before the lock is released,
  // and the next holder already sees it.
  guarded_internal::PoisonOnUnwind poison_;
};

template <typename T>
class Guarded {
 public:
  using Ref = LockedRef<T, std::unique_lock<std::mutex>>;

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // Waits for the lock. `step` names the caller in the poisoned-lock error.
  Result<Ref> lock(std::string_view step) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (poisoned_.load()) return poisoned_lock_error(step);
    return Ref(&value_, std::move(lock), &poisoned_);
  }

  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

template <typename T>
class GuardedRw {
 public:
  using ReadRef = LockedRef<const T, std::shared_lock<std::shared_mutex>>;
  using WriteRef = LockedRef<T, std::unique_lock<std::shared_mutex>>;

  GuardedRw() = default;
  explicit GuardedRw(T value) : value_(std::move(value)) {}

  Result<ReadRef> read(std::string_view step) {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (poisoned_.load()) return poisoned_lock_error(step);
    return ReadRef(&value_, std::move(lock), &poisoned_);
  }

  Result<WriteRef> write(std::string_view step) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (poisoned_.load()) return poisoned_lock_error(step);
    return WriteRef(&value_, std::move(lock), &poisoned_);
  }

  bool poisoned() const { return poisoned_.load(); }

 private:
  std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace vesperly
