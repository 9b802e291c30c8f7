// One running program per user: the first launch holds an advisory lock in the application data
// folder and listens on a Unix socket beside it; a later launch finds the lock held, hands its
// argument list and working folder to the first over the socket and ends. Both descriptors are
// closed on exec, so a restarting program gives them up to its next run.
// Thread-safety: acquire_single_instance on the main thread; the listener, a runtime thread,
// calls the handler for each forwarded launch. The runtime's stop wakes it from its accept or
// read and joins it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/app_handle.h"

namespace vesperly {

struct ForwardedLaunch {
  std::vector<std::string> args;  // program path first
  std::string cwd;
};

class SingleInstance {
 public:
  // Gives up the lock and stops answering (a listener still running ends; the runtime joins it).
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts the runtime thread "single-instance" of `app`, which answers later launches;
  // `handler` runs on that thread. Once only; the runtime's stop in its bridge-and-views stage
  // ends and joins it.
  Status listen(const AppHandle& app, std::function<void(ForwardedLaunch)> handler);

  // The listening socket and the launch being read, shared with the listener thread.
  struct Listener;

 private:
  friend struct SingleInstanceAccess;
  SingleInstance(int lock_fd, int socket_fd, std::filesystem::path socket_path);
  int lock_fd_;
  std::shared_ptr<Listener> listener_;
  std::filesystem::path socket_path_;
  bool listening_ = false;
};

struct SingleInstanceOutcome {
  std::unique_ptr<SingleInstance> primary;  // null when the launch was handed over
};

// The first launch gets the instance; a later one forwards `launch` (waiting up to 2 s for the
// first to listen) and gets none. An error when neither works.
Result<SingleInstanceOutcome> acquire_single_instance(const std::filesystem::path& folder,
                                                      const ForwardedLaunch& launch);

}  // namespace vesperly
