// LazyShared<T>: an optional Shared<T> that may instead hold the text it is to be read from,
// read on first use, so a listing of thousands of rows builds no record its reader never looks
// at. It reads, compares and is assigned as the optional value it stands for; copies of one held
// text share the one reading. The text is its own or a view into a buffer kept alive with it
// (one buffer holding the texts of many records spares an allocation for each), and the pending
// reading itself may be placed by its holder among many others.
// Thread-safety: as a Shared: copies may be read from any thread (the first reading runs once,
// under std::call_once); assignment and reset are writes, as for any value.
#pragma once

#include <concepts>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/shared_value.h"

namespace vesperly {

template <typename T>
class LazyShared {
 public:
  // What a held text reads as: nothing when it holds no such record.
  using Reader = std::optional<Shared<T>> (*)(std::string_view text);

  // One reading still to be made: `view` is the text, its own `text` or bytes that `owner` (or
  // whoever holds the reading) keeps alive; both are let go once it is read. Never moved, so a
  // view into its own text stays valid.
  struct Pending {
    Pending(std::string t, Reader r) : text(std::move(t)), view(text), read(r) {}
    Pending(std::shared_ptr<const void> o, std::string_view v, Reader r)
        : owner(std::move(o)), view(v), read(r) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    std::once_flag once;
    std::string text;
    std::shared_ptr<const void> owner;
    std::string_view view;
    Reader read;
    std::optional<Shared<T>> value;
  };

  LazyShared() = default;
  LazyShared(std::nullopt_t) {}                                         // NOLINT: implicit
  LazyShared(T value) : ready_(Shared<T>(std::move(value))) {}          // NOLINT: implicit
  LazyShared(Shared<T> value) : ready_(std::move(value)) {}             // NOLINT: implicit
  LazyShared(std::optional<Shared<T>> value) : ready_(std::move(value)) {}  // NOLINT: implicit

  // The value `read` makes of `text`, read when first asked for.
  static LazyShared deferred(std::string text, Reader read) {
    LazyShared lazy;
    lazy.pending_ = std::make_shared<Pending>(std::move(text), read);
    return lazy;
  }
  // The same for a `text` that `owner` keeps alive, let go once the text is read.
  static LazyShared deferred(std::shared_ptr<const void> owner, std::string_view text,
                             Reader read) {
    LazyShared lazy;
    lazy.pending_ = std::make_shared<Pending>(std::move(owner), text, read);
    return lazy;
  }

  // The reading `pending` stands for, made where its holder placed it (many readings in one
  // allocation spare one each); the pointer keeps that place alive.
  static LazyShared deferred(std::shared_ptr<Pending> pending) {
    LazyShared lazy;
    lazy.pending_ = std::move(pending);
    return lazy;
  }

  const std::optional<Shared<T>>& get() const {
    if (!pending_) return ready_;
    Pending& p = *pending_;
    std::call_once(p.once, [&p] {
      p.value = p.read(p.view);
      p.view = {};
      std::string().swap(p.text);
      p.owner.reset();
    });
    return p.value;
  }

  bool has_value() const { return get().has_value(); }
  explicit operator bool() const { return has_value(); }
  const Shared<T>& operator*() const { return *get(); }
  const Shared<T>* operator->() const { return &*get(); }

  void reset() {
    pending_.reset();
    ready_.reset();
  }

  friend bool operator==(const LazyShared& a, const LazyShared& b) {
    return (a.pending_ && a.pending_ == b.pending_) || a.get() == b.get();
  }
  friend bool operator==(const LazyShared& a, std::nullopt_t) { return !a.has_value(); }
  // Templates, so that comparing two LazyShared never asks whether one converts to a T: T may
  // be incomplete where they are compared (a JSON value behind its forward declaration).
  template <typename U>
    requires std::same_as<U, T>
  friend bool operator==(const LazyShared& a, const U& b) {
    return a.get() == b;
  }
  template <typename U>
    requires std::same_as<U, T>
  friend bool operator==(const LazyShared& a, const std::optional<U>& b) {
    return b ? a == *b : !a.has_value();
  }

 private:
  std::shared_ptr<Pending> pending_;
  std::optional<Shared<T>> ready_;
};

}  // namespace vesperly
