// Test fixture: sets or unsets one environment variable for a scope and puts the previous value
// back at its end. Thread-safety: the test's main thread only, with no other thread reading the
// environment.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace vesperly::test {

class ScopedEnv {
 public:
  // Unsets the variable when `value` is empty.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) saved_ = old;
    set(value);
  }
  ~ScopedEnv() { set(saved_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace vesperly::test
