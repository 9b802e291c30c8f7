#include "host/framing.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vesperly {
namespace {

// False when input ends or a read fails before `size` bytes arrived.
bool read_exactly(int fd, char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

Status write_all(int fd, const char* data, size_t size) {
  size_t put = 0;
  while (put < size) {
    ssize_t n = ::write(fd, data + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{std::strerror(errno)};
    if (n == 0) return Error{"write_message: nothing written"};
    put += static_cast<size_t>(n);
  }
  return Ok();
}

}  // namespace

std::optional<std::string> read_message(int fd) {
  unsigned char prefix[4];
  if (!read_exactly(fd, reinterpret_cast<char*>(prefix), sizeof prefix)) return std::nullopt;
  const uint32_t length = static_cast<uint32_t>(prefix[0]) | (static_cast<uint32_t>(prefix[1]) << 8) |
                          (static_cast<uint32_t>(prefix[2]) << 16) |
                          (static_cast<uint32_t>(prefix[3]) << 24);
  if (length > MAX_NATIVE_MESSAGE_BYTES) return std::nullopt;
  std::string payload(length, '\0');
  if (length > 0 && !read_exactly(fd, payload.data(), length)) return std::nullopt;
  return payload;
}

Status write_message(int fd, std::string_view payload) {
  if (payload.size() > UINT32_MAX) return Error{"write_message: reply too large to frame"};
  const uint32_t length = static_cast<uint32_t>(payload.size());
  std::string frame;
  frame.reserve(4 + payload.size());
  for (int shift = 0; shift < 32; shift += 8) frame += static_cast<char>((length >> shift) & 0xff);
  frame.append(payload);
  return write_all(fd, frame.data(), frame.size());
}

}  // namespace vesperly
