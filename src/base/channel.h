// First-in-first-out channels between threads: any number of Senders, one Receiver. Unbounded by
// default (a send never blocks); with a capacity, a full channel refuses instead of waiting. The
// receiver learns when every sender is gone, a sender learns when the receiver is gone, and
// whatever is still queued when the receiver goes is destroyed then (so a reply end inside it is
// dropped and its waiter released). A ChannelEnder lets another thread end the receiver's waits
// as if every sender were gone, for a thread whose stop cannot wait for its senders. Thread-safety:
// a Sender and a ChannelEnder may be copied and used from any thread; a Receiver is used by one
// thread at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vesperly {

enum class SendOutcome { kSent, kFull, kDisconnected };
enum class RecvOutcome { kItem, kTimeout, kClosed };

namespace channel_internal {

template <typename T>
struct State {
  explicit State(size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;
  size_t senders = 0;
  bool receiver_alive = true;
  bool ended = false;  // by a ChannelEnder: no sender counts any more
  size_t capacity;  // 0: unbounded
};

}  // namespace channel_internal

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_internal::State<T>> state) : state_(std::move(state)) {
    attach();
  }
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  bool valid() const { return state_ != nullptr; }

  SendOutcome send(T item) {
    if (!state_) return SendOutcome::kDisconnected;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (!state_->receiver_alive || state_->ended) return SendOutcome::kDisconnected;
      if (state_->capacity != 0 && state_->items.size() >= state_->capacity) {
        return SendOutcome::kFull;
      }
      state_->items.push_back(std::move(item));
    }
    state_->ready.notify_one();
    return SendOutcome::kSent;
  }

 private:
  void attach() {
    if (!state_) return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<channel_internal::State<T>> state_;
};

// Ends the channel for its receiver: a wait under way and every later one answer kClosed once the
// queue is empty, and sends are refused. Ending twice is ending once.
template <typename T>
class ChannelEnder {
 public:
  ChannelEnder() = default;
  explicit ChannelEnder(std::shared_ptr<channel_internal::State<T>> state)
      : state_(std::move(state)) {}

  void end() const {
    if (!state_) return;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->ended = true;
    }
    state_->ready.notify_all();
  }

 private:
  std::shared_ptr<channel_internal::State<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<channel_internal::State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  bool valid() const { return state_ != nullptr; }

  // An ender of this channel, for the thread that stops this receiver's thread.
  ChannelEnder<T> ender() const { return ChannelEnder<T>(state_); }

  // Waits until an item arrives, every sender is gone (kClosed, once the queue is empty), or
  // the deadline passes on the monotonic clock.
  RecvOutcome recv_until(std::chrono::steady_clock::time_point deadline, T& out) {
    if (!state_) return RecvOutcome::kClosed;
    std::unique_lock<std::mutex> lock(state_->mutex);
    const RecvOutcome got = wait_for_items(lock, deadline);
    if (got != RecvOutcome::kItem) return got;
    out = std::move(state_->items.front());
    state_->items.pop_front();
    return RecvOutcome::kItem;
  }

  RecvOutcome recv_for(std::chrono::steady_clock::duration timeout, T& out) {
    return recv_until(std::chrono::steady_clock::now() + timeout, out);
  }

  // Waits without a deadline; nothing once the channel is closed and empty.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->items.empty() || no_senders(); });
    if (state_->items.empty()) return std::nullopt;
    T item = std::move(state_->items.front());
    state_->items.pop_front();
    return item;
  }

  // Takes one waiting item without waiting.
  std::optional<T> try_recv() {
    if (!state_) return std::nullopt;
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->items.empty()) return std::nullopt;
    T item = std::move(state_->items.front());
    state_->items.pop_front();
    return item;
  }

  // Waits as recv_until does, then takes every waiting item at once, appending them to `out` in
  // order: a receiver that empties the queue item by item holds each send up once per item.
  // Into an empty `out` the queue itself is handed over, nothing moved item by item.
  RecvOutcome recv_all_until(std::chrono::steady_clock::time_point deadline, std::deque<T>& out) {
    if (!state_) return RecvOutcome::kClosed;
    std::deque<T> taken;
    {
      std::unique_lock<std::mutex> lock(state_->mutex);
      const RecvOutcome got = wait_for_items(lock, deadline);
      if (got != RecvOutcome::kItem) return got;
      taken.swap(state_->items);
    }
    append(std::move(taken), out);
    return RecvOutcome::kItem;
  }

  RecvOutcome recv_all_for(std::chrono::steady_clock::duration timeout, std::deque<T>& out) {
    return recv_all_until(std::chrono::steady_clock::now() + timeout, out);
  }

  // The same without a deadline: kItem or kClosed. A thread with nothing else to do sleeps here
  // until there is, rather than waking on a timer.
  RecvOutcome recv_all(std::deque<T>& out) {
    if (!state_) return RecvOutcome::kClosed;
    std::deque<T> taken;
    {
      std::unique_lock<std::mutex> lock(state_->mutex);
      state_->ready.wait(lock, [&] { return !state_->items.empty() || no_senders(); });
      if (state_->items.empty()) return RecvOutcome::kClosed;
      taken.swap(state_->items);
    }
    append(std::move(taken), out);
    return RecvOutcome::kItem;
  }

  // The same without waiting; how many items were taken.
  size_t try_recv_all(std::deque<T>& out) {
    if (!state_) return 0;
    std::deque<T> taken;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      taken.swap(state_->items);
    }
    const size_t count = taken.size();
    append(std::move(taken), out);
    return count;
  }

  // Whether every sending end is gone (items may still wait).
  bool senders_gone() const {
    if (!state_) return true;
    std::lock_guard<std::mutex> lock(state_->mutex);
    return no_senders();
  }

  size_t queued() const {
    if (!state_) return 0;
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->items.size();
  }

 private:
  // With `lock` held: kItem once the queue holds an item, kClosed once it is empty and every
  // sender is gone, kTimeout once the deadline has passed with neither.
  // With the lock held.
  bool no_senders() const { return state_->senders == 0 || state_->ended; }

  RecvOutcome wait_for_items(std::unique_lock<std::mutex>& lock,
                             std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      if (!state_->items.empty()) return RecvOutcome::kItem;
      if (no_senders()) return RecvOutcome::kClosed;
      if (state_->ready.wait_until(lock, deadline) == std::cv_status::timeout &&
          state_->items.empty() && !no_senders()) {
        return RecvOutcome::kTimeout;
      }
    }
  }

  // Outside the lock, so the senders go on meanwhile.
  static void append(std::deque<T> taken, std::deque<T>& out) {
    if (out.empty()) {
      out.swap(taken);
      return;
    }
    for (T& item : taken) out.push_back(std::move(item));
  }

  void close() {
    if (!state_) return;
    std::deque<T> orphaned;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->receiver_alive = false;
      orphaned.swap(state_->items);
    }
    // Destroyed outside the lock: an item may own the sending end of another channel.
    orphaned.clear();
    state_.reset();
  }

  std::shared_ptr<channel_internal::State<T>> state_;
};

// capacity 0: unbounded.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(size_t capacity = 0) {
  auto state = std::make_shared<channel_internal::State<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace vesperly
