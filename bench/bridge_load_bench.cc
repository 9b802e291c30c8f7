// Load on the loopback bridge: 20,000 GET /ping requests over 50 kept-alive connections, 400
// each, from 50 client threads; reports requests per second and the slowest answer. The
// baseline in the same run sends the same requests to a bare loopback server that answers a
// fixed reply from one poll loop, so the ratio is what HTTP parsing, routing and the reply
// writer add to the loopback round trip.
// The block flood: 8 clients post 50 requests of 100 blocks each to "/blocks" as fast as they
// are answered, waiting out Retry-After when refused as the extension does; reports the peak
// resident memory of the process during the flood and until everything is stored, the blocks
// acknowledged and stored (they must be equal), the refusals, and the rate at which blocks
// were stored. Loopback only; bounded by the request count and a 180 s limit.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/macsim_path.h"
#include "bridge/bridge_secret.h"
#include "bridge/extension_drain.h"
#include "bridge_server/bridge_server.h"
#include "store/database.h"
#include "store/write_queue.h"
#include "testing/raw_http_client.h"
#include "testing/temp_home.h"
#include "testing/write_queue_wait.h"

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

// The handle's bridge on a free port; nothing when it did not start.
std::optional<uint16_t> start_on_free_port(const AppHandle& app) {
  std::promise<uint16_t> bound;
  BridgeServerOptions options;
  options.port = 0;
  options.on_listening = [&bound](uint16_t port) { bound.set_value(port); };
  if (!start_extension_bridge(app, options).ok()) return std::nullopt;
  return bound.get_future().get();
}

void report(benchmark::State& state, double seconds, double slowest_ms) {
  if (slowest_ms < 0) state.SkipWithError("a request went unanswered");
  state.counters["requests_per_second"] = kConnections * kRequestsPerConnection / seconds;
  state.counters["slowest_ms"] = slowest_ms;
}

void BM_bridge_ping_load(benchmark::State& state) {
  test::TempHome home;
  AppHandle app;
  const std::optional<uint16_t> port = start_on_free_port(app);
  if (!port) return state.SkipWithError("no bridge");
  for (auto _ : state) {
    auto start = steady_clock::now();
    double slowest = drive(*port);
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

constexpr int kFloodClients = 8;
constexpr int kFloodRequests = 50;
constexpr int kFloodBlocksPerRequest = 100;
constexpr auto kFloodLimit = seconds(180);

// The peak resident set since the last reset, in MiB (the kernel's high-water mark).
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1.0;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string flood_request(const std::string& secret, int client, int request) {
  const int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  std::string body = "{\"blocks\":[";
  for (int b = 0; b < kFloodBlocksPerRequest; ++b) {
    if (b > 0) body += ',';
    const std::string id = std::to_string(client) + "-" + std::to_string(request) + "-" +
                           std::to_string(b);
    body += "{\"localBlockId\":\"flood-" + id + "\",\"startedAtMs\":" +
            std::to_string(now - 60'000) + ",\"endedAtMs\":" + std::to_string(now) +
            ",\"day\":\"2026-01-01\",\"appName\":\"Google Chrome\",\"domain\":\"docs.example\","
            "\"url\":\"https://docs.example/d/" + id + "\",\"title\":\"Design notes " + id +
            "\",\"durationMinutes\":1}";
  }
  body += "]}";
  return "POST /blocks HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Bridge-Secret: " + secret +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

struct FloodTally {
  std::atomic<int64_t> acknowledged{0};
  std::atomic<int64_t> refused{0};
  std::atomic<bool> failed{false};
};

// One client: every request until it is accepted, reconnecting when the bridge closes.
void flood_client(uint16_t port, const std::string& secret, int client,
                  steady_clock::time_point give_up, FloodTally& tally) {
  std::unique_ptr<test::RawHttpClient> connection;
  for (int r = 0; r < kFloodRequests;) {
    if (steady_clock::now() > give_up) {
      tally.failed = true;
      return;
    }
    if (!connection) connection = std::make_unique<test::RawHttpClient>(port);
    std::optional<std::string> reply;
    if (connection->send(flood_request(secret, client, r))) reply = connection->read_response();
    if (!reply) {
      connection.reset();
      continue;
    }
    const std::string status = reply->substr(9, 3);
    if (status == "200") {
      const size_t at = reply->find("\"accepted\":");
      tally.acknowledged += std::stoll(reply->substr(at + 11));
      ++r;
    } else if (status == "503") {
      ++tally.refused;
      const size_t at = reply->find("Retry-After: ");
      std::this_thread::sleep_for(seconds(at == std::string::npos ? 1 : std::stoi(reply->substr(at + 13))));
    } else {
      tally.failed = true;
      return;
    }
  }
}

int64_t stored_blocks(const AppHandle& app) {
  auto db = db_read_lock(app);
  if (!db.ok()) return -1;
  auto stmt = (*db)->prepare("SELECT count(*) FROM activity_blocks_local");
  if (!stmt.ok() || !*stmt->step()) return -1;
  return stmt->column_int64(0);
}

void BM_bridge_block_flood(benchmark::State& state) {
  test::TempHome home;
  AppHandle app;
  RuntimeStopGuard stop_at_end(app);
  if (!ensure_db_connections(app).ok() || !start_write_queue(app).ok()) {
    return state.SkipWithError("no store");
  }
  const std::optional<uint16_t> port = start_on_free_port(app);
  if (!port) return state.SkipWithError("no bridge");
  const std::string secret = current_bridge_secret(app);
  for (auto _ : state) {
    reset_peak_rss();
    FloodTally tally;
    const auto start = steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kFloodClients; ++c) {
      clients.emplace_back(flood_client, *port, secret, c, start + kFloodLimit, std::ref(tally));
    }
    for (auto& t : clients) t.join();
    // What the extension's buffer still holds is stored as at quit.
    drain_extension_blocks(app);
    const bool flushed = test::flush_write_queue_patiently(app, kFloodLimit);
    const double took = duration<double>(steady_clock::now() - start).count();
    const int64_t stored = stored_blocks(app);
    if (tally.failed || !flushed) state.SkipWithError("the flood did not finish in its limit");
    if (stored != tally.acknowledged) state.SkipWithError("blocks acknowledged were not stored");
    state.counters["peak_rss_mib"] = peak_rss_mib();
    state.counters["acknowledged"] = static_cast<double>(tally.acknowledged);
    state.counters["stored"] = static_cast<double>(stored);
    state.counters["refused_503"] = static_cast<double>(tally.refused);
    state.counters["stored_per_second"] = static_cast<double>(stored) / took;
  }
  stop_extension_bridge(app);
}
BENCHMARK(BM_bridge_block_flood)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesperly
VESPERLY_BENCHMARK_MAIN()
