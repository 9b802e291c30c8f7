#include "dev/stop_signals.h"

#include <pthread.h>

#include <cerrno>

namespace vesperly::dev {
namespace {

const char* signal_name(int number) {
  switch (number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "SIGHUP";
  }
}

}  // namespace

StopSignals::StopSignals() {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  sigaddset(&set_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

const char* StopSignals::wait() {
  int number = 0;
  while (sigwait(&set_, &number) != 0) {
  }
  return signal_name(number);
}

const char* StopSignals::wait_for(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>((limit - seconds).count() * 1'000'000)};
  for (;;) {
    const int number = sigtimedwait(&set_, nullptr, &timeout);
    if (number > 0) return signal_name(number);
    if (errno != EINTR) return nullptr;
  }
}

}  // namespace vesperly::dev
