// The blocking side of command bodies: a body that touches the database, the keychain or a
// system tool runs as one task on a worker thread of its own, joined, while the caller waits for
// its result. A task that cannot be started, or that ends by throwing, gives "spawn_blocking: {}".
// Thread-safety: from any thread; each call owns its task, and the task shares nothing with the
// caller but its result.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <string>
#include <system_error>
#include <thread>

#include "base/result.h"

namespace vesperly {

template <typename T>
Result<T> run_blocking(std::function<Result<T>()> body) {
  std::packaged_task<Result<T>()> task(std::move(body));
  std::future<Result<T>> done = task.get_future();
  try {
    // The caller waits for the result anyway, so the thread is joined rather than let go.
    std::thread(std::move(task)).join();
  } catch (const std::system_error& e) {
    return Error{std::string("spawn_blocking: ") + e.what()};
  }
  try {
    return done.get();
  } catch (const std::exception& e) {
    return Error{std::string("spawn_blocking: ") + e.what()};
  } catch (...) {
    return Error{"spawn_blocking: task failed"};
  }
}

}  // namespace vesperly
