#include "testing/update_feed_test_support.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/page_invoke.h"

namespace vesperly::test {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Result<std::string> send_page_command(PageInvokeRouter& router, const std::string& cmd) {
  Result<std::string> answer = Error{"no reply"};
  router.handle("{\"cmd\":\"" + cmd + "\"}", "main", true,
                [&](Result<std::string> r) { answer = std::move(r); });
  return answer;
}

std::string base64(const std::string& bytes) {
  static const char* kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (uint8_t)bytes[i] << 16 | (uint8_t)bytes[i + 1] << 8 | (uint8_t)bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kChars[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = (uint8_t)bytes[i] << 16;
    out += kChars[(v >> 18) & 63];
    out += kChars[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (uint8_t)bytes[i] << 16 | (uint8_t)bytes[i + 1] << 8;
    out += kChars[(v >> 18) & 63];
    out += kChars[(v >> 12) & 63];
    out += kChars[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string update_feed_text(const std::string& version, const std::string& url,
                             const std::string& signature) {
  nlohmann::json feed = {{"version", version},
                         {"notes", "fixes"},
                         {"pub_date", "2026-12-01T00:00:00Z"},
                         {"platforms", {{"darwin-x86_64", {{"url", url}, {"signature", signature}}}}}};
  return feed.dump();
}

KeyPair::KeyPair(const fs::path& dir, const std::string& name)
    : pub(dir / (name + ".pub")), sec(dir / (name + ".key")) {
  const std::string command = "minisign -G -W -f -p '" + pub.string() + "' -s '" + sec.string() +
                              "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

std::string KeyPair::public_key() const { return base64(read_file(pub)); }

std::string KeyPair::sign(const fs::path& file, bool legacy) const {
  const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" +
                              sec.string() + "' -m '" + file.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return base64(read_file(file.string() + ".minisig"));
}

FeedServer::FeedServer() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  ::listen(fd_, 8);
  thread_ = std::thread([this] { serve(); });
}

FeedServer::~FeedServer() {
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  thread_.join();
}

std::string FeedServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FeedServer::put(const std::string& path, std::string body, std::optional<size_t> announce,
                     std::chrono::milliseconds pause) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = {std::move(body), announce, pause};
}

void FeedServer::serve() {
  for (;;) {
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return;
    std::string request;
    char buf[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(client, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, n);
    }
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    std::string answer;
    std::string rest;
    std::chrono::milliseconds pause{};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = routes_.find(path);
      if (it == routes_.end()) {
        answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      } else {
        const size_t length = it->second.announce.value_or(it->second.body.size());
        answer = "HTTP/1.1 200 OK\r\n";
        if (length != kNoLength) answer += "Content-Length: " + std::to_string(length) + "\r\n";
        answer += "Connection: close\r\n\r\n";
        pause = it->second.pause;
        const size_t half = pause.count() > 0 ? it->second.body.size() / 2 : it->second.body.size();
        answer += it->second.body.substr(0, half);
        rest = it->second.body.substr(half);
      }
    }
    (void)!::write(client, answer.data(), answer.size());
    if (!rest.empty()) {
      std::this_thread::sleep_for(pause);
      (void)!::write(client, rest.data(), rest.size());
    }
    ::close(client);
  }
}

}  // namespace vesperly::test
