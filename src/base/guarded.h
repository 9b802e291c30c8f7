// Poisonable locks for process-wide state. Guarded<T> (a mutex) and GuardedRw<T> (a reader-writer
// lock) own the value they protect; a guard whose holder unwinds with an exception marks the lock
// poisoned for the rest of the process, and every later lock() fails with
// "{step}: poisoned lock: another task failed inside", the step being the caller's own name.
// Each lock is built with its place in the lock order (base/lock_rank.h); where
// VESPERLY_LOCK_RANK_CHECKS is on (every build but Release), taking it out of order aborts.
// Thread-safety: lock(), read() and write() may be called from any thread.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/lock_rank.h"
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

// The rank a guard holds: checked and recorded for its thread where the checks are built in,
// nothing otherwise.
#if VESPERLY_LOCK_RANK_CHECKS
using RankHold = HeldRank;
#else
class RankHold {
 public:
  explicit RankHold(LockRank) {}
};
#endif

}  // namespace guarded_internal

template <typename T, typename Lock>
class [[nodiscard]] LockedRef {
 public:
  LockedRef(guarded_internal::RankHold rank, T* value, Lock lock, std::atomic<bool>* poisoned)
      : rank_(std::move(rank)), value_(value), lock_(std::move(lock)), poison_(poisoned) {}
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }
  T* get() const { return value_; }

 private:
  // First, so the rank is given up only after the lock is released.
  guarded_internal::RankHold rank_;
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

  explicit Guarded(LockRank rank) : rank_(rank) {}
  Guarded(LockRank rank, T value) : rank_(rank), value_(std::move(value)) {}

  // Waits for the lock. `step` names the caller in the poisoned-lock error. The order is checked
  // before waiting, so an inversion aborts instead of deadlocking.
  Result<Ref> lock(std::string_view step) {
    guarded_internal::RankHold rank(rank_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (poisoned_.load()) return poisoned_lock_error(step);
    return Ref(std::move(rank), &value_, std::move(lock), &poisoned_);
  }

  bool poisoned() const { return poisoned_.load(); }

 private:
  const LockRank rank_;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

template <typename T>
class GuardedRw {
 public:
  using ReadRef = LockedRef<const T, std::shared_lock<std::shared_mutex>>;
  using WriteRef = LockedRef<T, std::unique_lock<std::shared_mutex>>;

  explicit GuardedRw(LockRank rank) : rank_(rank) {}
  GuardedRw(LockRank rank, T value) : rank_(rank), value_(std::move(value)) {}

  // A shared hold counts like an exclusive one: a second read of the same lock on one thread can
  // wait behind a queued writer, so it is an inversion too.
  Result<ReadRef> read(std::string_view step) {
    guarded_internal::RankHold rank(rank_);
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (poisoned_.load()) return poisoned_lock_error(step);
    return ReadRef(std::move(rank), &value_, std::move(lock), &poisoned_);
  }

  Result<WriteRef> write(std::string_view step) {
    guarded_internal::RankHold rank(rank_);
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (poisoned_.load()) return poisoned_lock_error(step);
    return WriteRef(std::move(rank), &value_, std::move(lock), &poisoned_);
  }

  bool poisoned() const { return poisoned_.load(); }

 private:
  const LockRank rank_;
  std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace vesperly
