// Shared<T>: an immutable value that the records holding the same one share rather than copy. A
// copy is a reference, not a deep copy, so a listing of thousands of rows that read one context
// keeps one. It reads and compares as the value it holds; nothing can change it once made.
// Thread-safety: a Shared may be copied and read from any thread; the value is never written.
#pragma once

#include <memory>
#include <utility>

namespace vesperly {

template <typename T>
class Shared {
 public:
  Shared(T value) : value_(std::make_shared<const T>(std::move(value))) {}  // NOLINT: implicit

  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }

  friend bool operator==(const Shared& a, const Shared& b) {
    return a.value_ == b.value_ || *a.value_ == *b.value_;
  }
  friend bool operator==(const Shared& a, const T& b) { return *a.value_ == b; }

 private:
  std::shared_ptr<const T> value_;
};

}  // namespace vesperly
