// Errors as values. A fallible function returns Result<T>: either its value or the system's own
// error text ("db_open: file is not a database"), built where the failure happens and passed up
// unchanged. Status is Result<void>. No exception crosses a subsystem boundary.
// Thread-safety: plain values; safe to move between threads.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesperly {

// The system's own error text.
struct Error {
  std::string text;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const& { return std::get<1>(v_).text; }
  std::string error() && { return std::move(std::get<1>(v_).text); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.text)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const& { return error_; }
  std::string error() && { return std::move(error_); }

 private:
  std::string error_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status Ok() { return {}; }

}  // namespace vesperly

// Returns the error of a failed Result/Status expression from the enclosing function unchanged.
#define VSP_RETURN_IF_ERROR(expr)                                  \
  do {                                                             \
    auto&& vsp_status_ = (expr);                                   \
    if (!vsp_status_.ok())                                         \
      return ::vesperly::Error{std::move(vsp_status_).error()};    \
  } while (0)

// As VSP_RETURN_IF_ERROR, with the step's name before the error: "upsert_rule prepare: {error}".
#define VSP_RETURN_IF_ERROR_AT(step, expr)                                              \
  do {                                                                                   \
    auto&& vsp_status_ = (expr);                                                         \
    if (!vsp_status_.ok())                                                               \
      return ::vesperly::Error{std::string(step) + ": " + std::move(vsp_status_).error()}; \
  } while (0)

#define VSP_CONCAT_INNER_(a, b) a##b
#define VSP_CONCAT_(a, b) VSP_CONCAT_INNER_(a, b)

// VSP_ASSIGN_OR_RETURN(auto x, expr): binds the value of a successful Result, else returns its error.
#define VSP_ASSIGN_OR_RETURN(lhs, expr) \
  VSP_ASSIGN_OR_RETURN_IMPL_(VSP_CONCAT_(vsp_result_, __LINE__), lhs, expr)
#define VSP_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr)                   \
  auto tmp = (expr);                                                 \
  if (!tmp.ok()) return ::vesperly::Error{std::move(tmp).error()};   \
  lhs = std::move(tmp).value()

// As VSP_ASSIGN_OR_RETURN, with the step's name before the error: "upsert_rule prepare: {error}".
#define VSP_ASSIGN_OR_RETURN_AT(step, lhs, expr) \
  VSP_ASSIGN_OR_RETURN_AT_IMPL_(VSP_CONCAT_(vsp_result_, __LINE__), step, lhs, expr)
#define VSP_ASSIGN_OR_RETURN_AT_IMPL_(tmp, step, lhs, expr)                                   \
  auto tmp = (expr);                                                                         \
  if (!tmp.ok()) return ::vesperly::Error{std::string(step) + ": " + std::move(tmp).error()}; \
  lhs = std::move(tmp).value()
