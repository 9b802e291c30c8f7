#include "testing/https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/command_runner.h"

namespace vesperly::test {

HttpsTestServer::HttpsTestServer(const std::filesystem::path& folder, HttpsHandler handler)
    : folder_(folder), handler_(std::move(handler)) {
  ok_ = make_certificates() && listen_on_loopback();
  if (ok_) thread_ = std::thread([this] { serve(); });
}

HttpsTestServer::~HttpsTestServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
}

std::string HttpsTestServer::ca_file() const { return (folder_ / "ca.pem").string(); }

std::string HttpsTestServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<ReceivedRequest> HttpsTestServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool HttpsTestServer::openssl(const std::vector<std::string>& args) {
  CommandOptions options;
  options.timeout = std::chrono::seconds(60);
  auto out = run_command("openssl", args, options);
  return out.ok() && out->succeeded();
}

bool HttpsTestServer::make_certificates() {
  const std::string dir = folder_.string() + "/";
  std::filesystem::create_directories(folder_);
  {
    FILE* ext = std::fopen((dir + "ext.cnf").c_str(), "w");
    if (ext == nullptr) return false;
    std::fputs("subjectAltName=IP:127.0.0.1,DNS:localhost\n", ext);
    std::fclose(ext);
  }
  return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", dir + "ca.key", "-out", dir + "ca.pem", "-days", "2",
                  "-subj", "/CN=Vesperly Test Authority"}) &&
         openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                  "-keyout", dir + "server.key", "-out", dir + "server.csr", "-subj",
                  "/CN=127.0.0.1"}) &&
         openssl({"x509", "-req", "-in", dir + "server.csr", "-CA", dir + "ca.pem", "-CAkey",
                  dir + "ca.key", "-CAcreateserial", "-out", dir + "server.pem", "-days", "2",
                  "-extfile", dir + "ext.cnf"});
}

bool HttpsTestServer::listen_on_loopback() {
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (ctx_ == nullptr) return false;
  const std::string dir = folder_.string() + "/";
  if (SSL_CTX_use_certificate_file(ctx_, (dir + "server.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, (dir + "server.key").c_str(), SSL_FILETYPE_PEM) != 1) {
    return false;
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0) {
    return false;
  }
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  return true;
}

void HttpsTestServer::serve() {
  while (!stop_) {
    pollfd wait{listener_, POLLIN, 0};
    if (::poll(&wait, 1, 50) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) answer(ssl);
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
  }
}

void HttpsTestServer::answer(SSL* ssl) {
  std::string data;
  char buffer[16384];
  size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return;
    data.append(buffer, static_cast<size_t>(n));
    head_end = data.find("\r\n\r\n");
  }
  ReceivedRequest request{data.substr(0, head_end), data.substr(head_end + 4)};
  size_t length = 0;
  std::string lower = request.head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
    length = std::stoul(lower.substr(at + 17));
  }
  while (request.body.size() < length) {
    int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) break;
    request.body.append(buffer, static_cast<size_t>(n));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  std::optional<std::string> response = handler_(request);
  if (!response) {
    // Stall: hold the connection open without a word until the test ends it.
    for (int i = 0; i < 200 && !stop_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return;
  }
  size_t sent = 0;
  while (sent < response->size()) {
    int n = SSL_write(ssl, response->data() + sent,
                      static_cast<int>(std::min<size_t>(response->size() - sent, 1 << 16)));
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace vesperly::test
