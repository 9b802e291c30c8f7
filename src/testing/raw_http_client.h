// Test and benchmark support: a raw loopback HTTP client that writes exactly the bytes it is
// given and reads the answer to its end, so requests a library client would refuse to send (a
// declared body never sent, a head sent slowly) can be made. Not part of the product.
// Thread-safety: one object per thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vesperly::test {

// A socket connected to 127.0.0.1:`port`; throws when nothing answers there.
inline int connect_loopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("connect to 127.0.0.1 failed");
  }
  return fd;
}

class RawHttpClient {
 public:
  explicit RawHttpClient(uint16_t port) : fd_(connect_loopback(port)) {
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawHttpClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawHttpClient(const RawHttpClient&) = delete;
  RawHttpClient& operator=(const RawHttpClient&) = delete;

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // True when something (data or the end) arrives within `wait`.
  bool readable_within(std::chrono::milliseconds wait) {
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
  }

  // Everything until the server closes, or nothing when `limit` passes first.
  std::optional<std::string> read_to_end(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::string data;
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[16384];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readable_within(left)) return std::nullopt;
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return data;
      data.append(buffer, static_cast<size_t>(n));
    }
  }

  // Reads on until what has arrived so far holds `marker` (false: the end, or `limit`, came
  // first); an event stream's reader waits for one event this way.
  bool read_until(std::string_view marker,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[16384];
    while (received_.find(marker) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readable_within(left)) return false;
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      received_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // Everything read_until has read.
  const std::string& received() const { return received_; }

  // One response on a kept-alive connection: the head, then Content-Length bytes of body.
  std::optional<std::string> read_response() {
    std::string data = std::move(pending_);
    pending_.clear();
    char buffer[16384];
    for (;;) {
      size_t head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        size_t length = 0;
        size_t at = data.find("Content-Length: ");
        if (at != std::string::npos && at < head_end) length = std::stoul(data.substr(at + 16));
        size_t total = head_end + 4 + length;
        if (data.size() >= total) {
          pending_ = data.substr(total);
          return data.substr(0, total);
        }
      }
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return std::nullopt;
      data.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string pending_;
  std::string received_;
};

}  // namespace vesperly::test
