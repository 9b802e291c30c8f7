#include "host/bridge_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/utf8.h"

namespace vesperly {
namespace {

using Clock = std::chrono::steady_clock;

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

Error failure(const char* step) { return Error{std::string(step) + ": " + std::strerror(errno)}; }

Status connect_within(int fd, uint16_t port, std::chrono::milliseconds limit) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return failure("fcntl");
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return failure("connect");
    const auto end = Clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return Error{"connect: timed out"};
      pollfd entry{fd, POLLOUT, 0};
      int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return failure("poll");
      if (ready == 0) return Error{"connect: timed out"};
      int pending = 0;
      socklen_t size = sizeof pending;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) return failure("getsockopt");
      if (pending != 0) return Error{std::string("connect: ") + std::strerror(pending)};
      if (entry.revents & (POLLERR | POLLHUP)) return Error{"connect: hang-up"};
      break;
    }
  }
  if (::fcntl(fd, F_SETFL, flags) < 0) return failure("fcntl");
  return Ok();
}

Status send_all(int fd, std::string_view data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure("send");
    if (n == 0) return Error{"send: nothing sent"};
    sent += static_cast<size_t>(n);
  }
  return Ok();
}

Result<std::string> receive_all(int fd) {
  std::string response;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure("recv");
    if (n == 0) return response;
    response.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<uint64_t> chunk_size(std::string_view line) {
  if (!is_valid_utf8(line)) return std::nullopt;
  line = trim_unicode_white_space(line);
  if (!line.empty() && line.front() == '+') line.remove_prefix(1);
  if (line.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : line) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    if (value > (UINT64_MAX >> 4)) return std::nullopt;
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  return value;
}

}  // namespace

std::string bridge_request_head(size_t body_length, const std::optional<std::string>& secret) {
  std::string head = "POST /native HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  if (secret) head += "X-Bridge-Secret: " + *secret + "\r\n";
  head += "Content-Length: " + std::to_string(body_length) + "\r\nConnection: close\r\n\r\n";
  return head;
}

Result<std::string> decode_chunked(std::string_view data) {
  std::string body;
  size_t at = 0;
  for (;;) {
    size_t line_end = data.find("\r\n", at);
    if (line_end == std::string_view::npos) return Error{"chunked: no size line"};
    std::optional<uint64_t> size = chunk_size(data.substr(at, line_end - at));
    if (!size) return Error{"chunked: malformed size line"};
    if (*size == 0) return body;
    const size_t start = line_end + 2;
    if (*size > data.size() - start) return Error{"chunked: chunk cut short"};
    body.append(data.substr(start, *size));
    at = start + *size;
    if (data.size() - at < 2) return Error{"chunked: ended before the last chunk"};
    at += 2;
  }
}

Result<std::string> response_body(std::string_view response) {
  if (response.size() < 4) return Error{"response too short"};
  size_t blank = response.find("\r\n\r\n");
  if (blank == std::string_view::npos) return Error{"response head not ended"};
  std::string head(response.substr(0, blank));
  if (!is_valid_utf8(head)) return Error{"response head not UTF-8"};
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view rest = response.substr(blank + 4);
  if (head.find("transfer-encoding: chunked") != std::string::npos) return decode_chunked(rest);
  return std::string(rest);
}

Result<std::string> relay_to_bridge(std::string_view payload,
                                    const std::optional<std::string>& secret,
                                    const RelayTarget& target) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return failure("socket");
  VSP_RETURN_IF_ERROR(connect_within(socket.fd(), target.port, target.connect_timeout));
  timeval timeout{};
  timeout.tv_sec = target.read_timeout.count() / 1000;
  timeout.tv_usec = (target.read_timeout.count() % 1000) * 1000;
  if (::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
    return failure("setsockopt");
  }
  VSP_RETURN_IF_ERROR(send_all(socket.fd(), bridge_request_head(payload.size(), secret)));
  if (!payload.empty()) VSP_RETURN_IF_ERROR(send_all(socket.fd(), payload));
  VSP_ASSIGN_OR_RETURN(std::string response, receive_all(socket.fd()));
  return response_body(response);
}

}  // namespace vesperly
