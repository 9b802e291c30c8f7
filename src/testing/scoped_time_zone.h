// Test fixture: sets the process's time zone (TZ, then tzset) for one scope and puts the previous
// setting back at its end, so local-day arithmetic can be tested in zones with daylight saving.
// Thread-safety: the test's main thread only, with no other thread reading local time.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace vesperly::test {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone) {
    if (const char* tz = getenv("TZ")) saved_ = tz;
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace vesperly::test
