#include "state.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace vesperly::macsim {
namespace {

// Owns one open descriptor; closing it releases its flock.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Error os_error(const std::filesystem::path& path, std::string_view step) {
  return Error{path.filename().string() + ": " + std::string(step) + ": " + std::strerror(errno)};
}

Status lock(int fd, int operation, const std::filesystem::path& path) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return os_error(path, "flock");
  }
  return Ok();
}

Result<std::string> read_all(int fd, const std::filesystem::path& path) {
  std::string text;
  char buffer[8192];
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(path, "read");
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
}

Status write_all(int fd, std::string_view text, const std::filesystem::path& path) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(path, "write");
    done += static_cast<size_t>(n);
  }
  return Ok();
}

Result<nlohmann::json> parse_document(const std::string& text, const std::filesystem::path& path) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return nlohmann::json();
  nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return Error{path.filename().string() + ": invalid JSON"};
  return document;
}

}  // namespace

Result<std::filesystem::path> locate_macsim_home() {
  const char* value = std::getenv("MACSIM_HOME");
  if (value == nullptr || *value == '\0') {
    return Error{"MACSIM_HOME is not set; point it at the simulator's state folder"};
  }
  std::filesystem::path home(value);
  std::error_code error;
  if (!std::filesystem::is_directory(home, error)) {
    return Error{"MACSIM_HOME is not a folder: " + home.string()};
  }
  return home;
}

Result<std::optional<nlohmann::json>> read_json_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<nlohmann::json>();
    return os_error(path, "open");
  }
  VSP_RETURN_IF_ERROR(lock(fd.get(), LOCK_SH, path));
  VSP_ASSIGN_OR_RETURN(std::string text, read_all(fd.get(), path));
  VSP_ASSIGN_OR_RETURN(nlohmann::json document, parse_document(text, path));
  return std::optional<nlohmann::json>(std::move(document));
}

Status update_json_file(const std::filesystem::path& path, mode_t mode, bool create,
                        const std::function<Result<bool>(nlohmann::json&)>& change) {
  int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
  Fd fd(::open(path.c_str(), flags, mode));
  if (fd.get() < 0) {
    if (errno != ENOENT || create) return os_error(path, "open");
    nlohmann::json absent;
    Result<bool> seen = change(absent);
    if (!seen.ok()) return Error{std::move(seen).error()};
    return Ok();
  }
  VSP_RETURN_IF_ERROR(lock(fd.get(), LOCK_EX, path));
  VSP_ASSIGN_OR_RETURN(std::string text, read_all(fd.get(), path));
  VSP_ASSIGN_OR_RETURN(nlohmann::json document, parse_document(text, path));
  VSP_ASSIGN_OR_RETURN(bool write_back, change(document));
  if (!write_back) return Ok();
  // In place, under the lock: a rename would hand later lockers a different file.
  if (::fchmod(fd.get(), mode) != 0) return os_error(path, "chmod");
  if (::ftruncate(fd.get(), 0) != 0) return os_error(path, "truncate");
  if (::lseek(fd.get(), 0, SEEK_SET) < 0) return os_error(path, "seek");
  return write_all(fd.get(), dump_json(document), path);
}

Status append_line(const std::filesystem::path& path, std::string_view line, mode_t mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode));
  if (fd.get() < 0) return os_error(path, "open");
  VSP_RETURN_IF_ERROR(lock(fd.get(), LOCK_EX, path));
  std::string text(line);
  text.push_back('\n');
  return write_all(fd.get(), text, path);
}

std::string dump_json(const nlohmann::json& document) {
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_json(const nlohmann::ordered_json& document) {
  return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vesperly::macsim
