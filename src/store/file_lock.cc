#include "store/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

namespace vesperly {
namespace {

std::string failure(const std::filesystem::path& path, int error) {
  char buffer[256];
  return fmt::format("lock_file {}: {}", path.string(), strerror_r(error, buffer, sizeof buffer));
}

// The open descriptor and whether the lock was taken.
Result<std::pair<int, bool>> lock(const std::filesystem::path& path, bool wait) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Error{failure(path, errno)};
  for (;;) {
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return std::pair{fd, true};
    const int error = errno;
    if (error == EINTR) continue;
    ::close(fd);
    if (!wait && error == EWOULDBLOCK) return std::pair{-1, false};
    return Error{failure(path, error)};
  }
}

}  // namespace

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  VSP_ASSIGN_OR_RETURN(auto taken, lock(path, true));
  return FileLock(taken.first);
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path) {
  VSP_ASSIGN_OR_RETURN(auto taken, lock(path, false));
  if (!taken.second) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(taken.first));
}

}  // namespace vesperly
