// An exclusive advisory lock on a file (flock), held for the life of the FileLock. The file is
// created 0600 when absent. Locks conflict between processes and between two FileLocks of one
// process alike, so one lock file serialises every opener of a store.
// Thread-safety: a FileLock is owned by one thread at a time; acquiring is safe from any thread.
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"

namespace vesperly {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits until the lock is free. Errors: "lock_file {path}: {system message}".
  static Result<FileLock> acquire(const std::filesystem::path& path);
  // Nothing when another holder has it.
  static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& path);

  bool held() const { return fd_ >= 0; }

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace vesperly
