// Test support, not part of the product: a small HTTPS server on 127.0.0.1 with a certificate
// authority made for the test (openssl CLI), serving one connection at a time from a handler.
// The handler may also stall (never answer) to exercise time-outs. Compiled once, in
// https_test_server.cc, so the test that includes this compiles neither OpenSSL's calls nor the
// server's thread.
// Thread-safety: start and stop on the test's thread; the server runs on its own thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;
struct ssl_st;

namespace vesperly::test {

struct ReceivedRequest {
  std::string head;  // request line and headers, up to the blank line
  std::string body;
};

// What the handler answers: raw response bytes, or nothing to stall until the client gives up.
using HttpsHandler = std::function<std::optional<std::string>(const ReceivedRequest&)>;

class HttpsTestServer {
 public:
  // Makes the authority and the server's certificate (for IP 127.0.0.1) in `folder`.
  HttpsTestServer(const std::filesystem::path& folder, HttpsHandler handler);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string ca_file() const;
  std::string origin() const;
  std::vector<ReceivedRequest> requests() const;

 private:
  bool openssl(const std::vector<std::string>& args);
  bool make_certificates();
  bool listen_on_loopback();
  void serve();
  void answer(ssl_st* ssl);

  std::filesystem::path folder_;
  HttpsHandler handler_;
  bool ok_ = false;
  ssl_ctx_st* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
};

}  // namespace vesperly::test
