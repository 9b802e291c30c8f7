#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/payload_fields.h"

namespace vesperly {

struct SingleInstance::Listener {
  explicit Listener(int socket_fd) : fd(socket_fd) {}
  ~Listener() { ::close(fd); }

  // Wakes the thread from accept (a shut listening socket answers EINVAL) or from the read of a
  // launch, and keeps it from taking another.
  void wake() {
    std::lock_guard<std::mutex> lock(mutex);
    stopped = true;
    ::shutdown(fd, SHUT_RDWR);
    if (client >= 0) ::shutdown(client, SHUT_RDWR);
  }

  // Records the accepted client, or answers false once woken.
  bool take(int accepted) {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopped) return false;
    client = accepted;
    return true;
  }

  void release_client() {
    std::lock_guard<std::mutex> lock(mutex);
    ::close(client);
    client = -1;
  }

  bool woken() {
    std::lock_guard<std::mutex> lock(mutex);
    return stopped;
  }

  const int fd;
  // Guards `client` and `stopped`; the client is closed under it, so wake() never shuts a
  // descriptor that was closed and reused.
  std::mutex mutex;
  int client = -1;
  bool stopped = false;
};

struct SingleInstanceAccess {
  static std::unique_ptr<SingleInstance> make(int lock_fd, int socket_fd,
                                              std::filesystem::path path) {
    return std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, socket_fd, std::move(path)));
  }
};

namespace {

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(addr.sun_path)) {
    return Error{"single instance: socket path too long: " + text};
  }
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string read_line(int fd) {
  std::string line;
  char c;
  while (line.size() < (1u << 20) && ::read(fd, &c, 1) == 1) {
    if (c == '\n') break;
    line.push_back(c);
  }
  return line;
}

Result<bool> try_forward(const sockaddr_un& addr, const ForwardedLaunch& launch) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error{std::string("single instance: socket: ") + std::strerror(errno)};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  // A first launch that holds the socket but never answers must not hang this one.
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  JsonObjectWriter message;
  message.add("args", launch.args).add("cwd", launch.cwd);
  const bool sent = write_all(fd, message.text() + "\n");
  const std::string answer = sent ? read_line(fd) : "";
  ::close(fd);
  return answer == "ok";
}

}  // namespace

SingleInstance::SingleInstance(int lock_fd, int socket_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd),
      listener_(std::make_shared<Listener>(socket_fd)),
      socket_path_(std::move(socket_path)) {}

SingleInstance::~SingleInstance() {
  // The socket itself closes with the last holder: the listener thread may still be in accept.
  listener_->wake();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

Status SingleInstance::listen(const AppHandle& app, std::function<void(ForwardedLaunch)> handler) {
  if (listening_) return Error{"single instance: listener: already listening"};
  listening_ = true;
  app.runtime().on_stop(StopStage::kBridgeAndViews, [listener = listener_] { listener->wake(); });
  // A stop that began before the action was registered would never wake the thread.
  if (app.runtime().stopping()) listener_->wake();
  Status spawned = app.runtime().spawn(
      StopStage::kBridgeAndViews, "single-instance",
      [listener = listener_, handler = std::move(handler)] {
        for (;;) {
          const int client = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
          if (client < 0) {
            if (errno == EINTR && !listener->woken()) continue;
            return;
          }
          if (!listener->take(client)) {
            ::close(client);
            return;
          }
          ForwardedLaunch launch;
          auto read = parse_payload_json(read_line(client));
          bool parsed_ok = read.ok();
          if (parsed_ok) {
            try {
              const nlohmann::json& parsed = read.value();
              launch.args = parsed.at("args").get<std::vector<std::string>>();
              launch.cwd = parsed.at("cwd").get<std::string>();
            } catch (const std::exception&) {
              parsed_ok = false;
            }
          }
          if (parsed_ok) write_all(client, "ok\n");
          listener->release_client();
          if (parsed_ok) handler(std::move(launch));
        }
      });
  if (!spawned.ok()) return Error{"single instance: listener: " + spawned.error()};
  return Ok();
}

Result<SingleInstanceOutcome> acquire_single_instance(const std::filesystem::path& folder,
                                                      const ForwardedLaunch& launch) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path lock_path = folder / "instance.lock";
  const std::filesystem::path socket_path = folder / "instance.sock";
  VSP_ASSIGN_OR_RETURN(sockaddr_un addr, socket_address(socket_path));

  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) {
    return Error{"single instance: " + lock_path.string() + ": " + std::strerror(errno)};
  }
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    ::unlink(socket_path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 8) != 0) {
      const std::string why = std::strerror(errno);
      if (fd >= 0) ::close(fd);
      ::close(lock_fd);
      return Error{"single instance: " + socket_path.string() + ": " + why};
    }
    return SingleInstanceOutcome{SingleInstanceAccess::make(lock_fd, fd, socket_path)};
  }
  ::close(lock_fd);
  // The first launch may still be on its way to listening.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    VSP_ASSIGN_OR_RETURN(bool forwarded, try_forward(addr, launch));
    if (forwarded) return SingleInstanceOutcome{};
    if (std::chrono::steady_clock::now() >= deadline) {
      return Error{"single instance: the running program does not answer on " +
                   socket_path.string()};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace vesperly
