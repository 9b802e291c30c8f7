// Test fixtures of the updater's tests: minisign key pairs made by the minisign tool, a small
// HTTP server answering the update feed and the release, and the base64 and whole-file reading
// they need. Compiled once, out of line, as one of the shell test's own files.
// Thread-safety: KeyPair and the helpers on the test's main thread; FeedServer serves on its own
// thread and put() may be called from any thread while it does.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/result.h"

namespace vesperly {
class PageInvokeRouter;
}

namespace vesperly::test {

// The whole file's bytes ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);

// Sends the page command `cmd` (no arguments) as the local main window does, and the answer it
// got ("no reply" when none came).
Result<std::string> send_page_command(PageInvokeRouter& router, const std::string& cmd);

// Standard base64 with padding.
std::string base64(const std::string& bytes);

// The feed's text offering `version` for darwin-x86_64 at `url` with `signature`.
std::string update_feed_text(const std::string& version, const std::string& url,
                             const std::string& signature);

// A minisign key pair made by Debian's minisign, without a password.
struct KeyPair {
  KeyPair(const std::filesystem::path& dir, const std::string& name);
  // The configured form: base64 of the public key file.
  std::string public_key() const;
  // The feed's form: base64 of the signature file.
  std::string sign(const std::filesystem::path& file, bool legacy = false) const;
  std::filesystem::path pub, sec;
};

// Route options of FeedServer: no Content-Length at all (the closed connection ends the body).
constexpr size_t kNoLength = SIZE_MAX;

// A one-thread HTTP server on 127.0.0.1 answering fixed paths; `announce` overrides the
// Content-Length it sends (to fake a cut-off download, or kNoLength to send none); a `pause`
// holds back the second half of the body for that long, as a slow link would.
class FeedServer {
 public:
  FeedServer();
  ~FeedServer();
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;
  std::string url(const std::string& path) const;
  void put(const std::string& path, std::string body, std::optional<size_t> announce = {},
           std::chrono::milliseconds pause = {});

 private:
  void serve();
  struct Route {
    std::string body;
    std::optional<size_t> announce;
    std::chrono::milliseconds pause{};
  };
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
};

}  // namespace vesperly::test
