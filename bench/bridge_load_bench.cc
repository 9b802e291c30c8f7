// Load on the loopback bridge: 20,000 GET /ping requests over 50 kept-alive connections, 400
// each, from 50 client threads; reports requests per second and the slowest answer. The
// baseline in the same run sends the same requests to a bare loopback server that answers a
// fixed reply from one poll loop, so the ratio is what HTTP parsing, routing and the reply
// writer add to the loopback round trip. Loopback only; bounded by the request count.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "bench/macsim_path.h"
#include "bridge_server/bridge_server.h"
#include "testing/raw_http_client.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using namespace std::chrono;

constexpr int kConnections = 50;
constexpr int kRequestsPerConnection = 400;
const std::string kPing = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Drives the load and returns the slowest answer in milliseconds (negative on a failed answer).
double drive(uint16_t port) {
  std::vector<std::thread> clients;
  std::vector<double> slowest(kConnections, 0.0);
  std::atomic<bool> failed{false};
  for (int c = 0; c < kConnections; ++c) {
    clients.emplace_back([&, c] {
      test::RawHttpClient client(port);
      for (int i = 0; i < kRequestsPerConnection; ++i) {
        auto start = steady_clock::now();
        if (!client.send(kPing) || !client.read_response()) {
          failed = true;
          return;
        }
        slowest[c] = std::max(slowest[c], duration<double, std::milli>(steady_clock::now() - start).count());
      }
    });
  }
  for (auto& t : clients) t.join();
  return failed ? -1.0 : *std::max_element(slowest.begin(), slowest.end());
}

void report(benchmark::State& state, double seconds, double slowest_ms) {
  if (slowest_ms < 0) state.SkipWithError("a request went unanswered");
  state.counters["requests_per_second"] = kConnections * kRequestsPerConnection / seconds;
  state.counters["slowest_ms"] = slowest_ms;
}

void BM_bridge_ping_load(benchmark::State& state) {
  test::TempHome home;
  AppHandle app;
  std::promise<uint16_t> bound;
  BridgeServerOptions options;
  options.port = 0;
  options.on_listening = [&bound](uint16_t port) { bound.set_value(port); };
  if (!start_extension_bridge(app, options).ok()) return state.SkipWithError("no bridge");
  const uint16_t port = bound.get_future().get();
  for (auto _ : state) {
    auto start = steady_clock::now();
    double slowest = drive(port);
    report(state, duration<double>(steady_clock::now() - start).count(), slowest);
  }
  stop_extension_bridge(app);
}
BENCHMARK(BM_bridge_ping_load)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A loopback server that answers every complete request head with a fixed reply.
void BM_bare_loopback_baseline(benchmark::State& state) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 128);
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  const uint16_t port = ntohs(address.sin_port);
  std::atomic<bool> stop{false};
  std::thread server([&] {
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\n{\"alive\":true}";
    std::vector<pollfd> fds = {{listener, POLLIN, 0}};
    std::vector<std::string> pending(1);
    while (!stop) {
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (size_t i = fds.size(); i-- > 0;) {
        if (!(fds[i].revents & POLLIN)) continue;
        if (i == 0) {
          fds.push_back({::accept(listener, nullptr, nullptr), POLLIN, 0});
          pending.emplace_back();
          continue;
        }
        char buffer[4096];
        ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ::close(fds[i].fd);
          fds.erase(fds.begin() + static_cast<long>(i));
          pending.erase(pending.begin() + static_cast<long>(i));
          continue;
        }
        pending[i].append(buffer, static_cast<size_t>(n));
        for (size_t at; (at = pending[i].find("\r\n\r\n")) != std::string::npos;) {
          pending[i].erase(0, at + 4);
          ::send(fds[i].fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
      }
    }
    for (size_t i = 1; i < fds.size(); ++i) ::close(fds[i].fd);
  });
  for (auto _ : state) {
    auto start = steady_clock::now();
    double slowest = drive(port);
    report(state, duration<double>(steady_clock::now() - start).count(), slowest);
  }
  stop = true;
  server.join();
  ::close(listener);
}
BENCHMARK(BM_bare_loopback_baseline)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesperly
VESPERLY_BENCHMARK_MAIN()
