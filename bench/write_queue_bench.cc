// Blocks committed per second through the write queue (producer thread -> channel -> writer
// thread, batches as the writer forms them, a savepoint per block) beside the same rows inserted
// directly in batches of the same size on a connection opened the same way, in the same run.
// Each block carries about 2 KB of resolver metadata, as real flushed blocks do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/macsim_path.h"
#include "store/block_statements.h"
#include "store/database.h"
#include "store/write_queue.h"
#include "store/write_queue_hooks.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

std::atomic<uint64_t> g_next_block{0};
// Blocks per commit the queue benchmark saw; the baseline commits in batches of this size.
std::atomic<int64_t> g_queue_batch{0};

std::string metadata_text(uint64_t n) {
  nlohmann::json facts = nlohmann::json::array();
  for (int i = 0; i < 8; ++i) {
    facts.push_back({{"field", "artifact"},
                     {"value", "src/engine/module_" + std::to_string(i) + ".cc"},
                     {"confidence", 0.62 + i * 0.03},
                     {"source", i % 2 ? "title_parser" : "document_path"}});
  }
  nlohmann::json meta = {
      {"rawContext",
       {{"appName", "Visual Studio Code"},
        {"windowTitle", "module_3.cc — engine — Visual Studio Code " + std::to_string(n)},
        {"documentPath", "/Users/me/src/engine/src/engine/module_3.cc"},
        {"captureLevel", "deep_context"},
        {"focusedElement", {{"role", "AXTextArea"}, {"description", "editor content"}}}}},
      {"candidateFacts", facts},
      {"resolvedContext",
       {{"surface", {{"value", "editor"}, {"confidence", 0.91}}},
        {"container", {{"value", "engine"}, {"confidence", 0.88}}},
        {"artifact", {{"value", "module_3.cc"}, {"confidence", 0.84}}}}},
      {"surfaceKind", "editor"},
      {"activityKind", "coding"},
      {"workspaceHint", "engine"},
      {"cwd", "/Users/me/src/engine"},
      {"identityAnchorKey", "workspace:engine"},
      {"semanticConfidence", 0.87}};
  return meta.dump();
}

std::string block_payload() {
  const uint64_t n = g_next_block.fetch_add(1);
  return nlohmann::json{{"localBlockId", "bench_" + std::to_string(n)},
                        {"startedAtMs", 1'700'000'000'000 + static_cast<int64_t>(n) * 60'000},
                        {"endedAtMs", 1'700'000'060'000 + static_cast<int64_t>(n) * 60'000},
                        {"durationMinutes", 1},
                        {"sourceType", "app"},
                        {"appName", "Visual Studio Code"},
                        {"title", "module_3.cc — engine"},
                        {"iconUrl", "data:image/png;base64,AAAA"},
                        {"captureLevel", "deep_context"},
                        {"sampleCount", 12},
                        {"createdAtMs", 1'700'000'060'001},
                        {"metadataJson", metadata_text(n)}}
      .dump();
}

WriteQueueHooks hooks(std::atomic<int64_t>* commits) {
  WriteQueueHooks h;
  if (commits != nullptr) h.write_committed = [commits](uint32_t, uint64_t) { ++*commits; };
  return h;
}

// The store opened exactly as the program opens it, in a home of its own.
struct BenchStore {
  test::TempHome home;
  AppHandle app;
  std::unique_ptr<Guarded<Connection>> db;
  std::string error;
  BenchStore() {
    auto opened = db_open(app);
    if (!opened.ok()) {
      error = opened.error();
      return;
    }
    db = std::make_unique<Guarded<Connection>>(std::move(opened).value());
  }
};

void BM_blocks_through_write_queue(benchmark::State& state) {
  BenchStore store;
  if (!store.db) {
    state.SkipWithError(store.error.c_str());
    return;
  }
  std::atomic<int64_t> commits{0};
  install_write_queue_hooks(store.app, hooks(&commits));
  auto [tx, rx] = make_channel<WriteOp>();
  WriterOptions options;
  options.write_lock = [&](const AppHandle&) { return store.db->lock("db_write_lock"); };
  std::thread writer([&, rx = std::move(rx)]() mutable {
    run_write_queue_writer(std::move(rx), store.app, options);
  });

  const int64_t per_iteration = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> payloads;
    for (int64_t i = 0; i < per_iteration; ++i) payloads.push_back(block_payload());
    state.ResumeTiming();
    for (auto& p : payloads) tx.send(FlushBlock{std::move(p), "context_switch", false});
    auto [reply_tx, reply_rx] = make_channel<std::monostate>();
    tx.send(Flush{std::move(reply_tx)});
    std::monostate answer;
    reply_rx.recv_for(std::chrono::seconds(60), answer);
  }
  { auto closed = std::move(tx); }
  writer.join();

  const int64_t blocks = state.iterations() * per_iteration;
  state.SetItemsProcessed(blocks);
  const int64_t batch = commits > 0 ? std::max<int64_t>(1, blocks / commits) : per_iteration;
  g_queue_batch = batch;
  state.counters["blocks_per_commit"] = static_cast<double>(batch);
}
BENCHMARK(BM_blocks_through_write_queue)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_raw_batched_inserts_baseline(benchmark::State& state) {
  BenchStore store;
  if (!store.db) {
    state.SkipWithError(store.error.c_str());
    return;
  }
  const WriteQueueHooks h = hooks(nullptr);
  const int64_t per_iteration = state.range(0);
  const int64_t batch = g_queue_batch > 0 ? g_queue_batch.load() : per_iteration;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> payloads;
    for (int64_t i = 0; i < per_iteration; ++i) payloads.push_back(block_payload());
    state.ResumeTiming();
    auto conn = store.db->lock("db_write_lock");
    Connection& db = **conn;
    for (int64_t done = 0; done < per_iteration;) {
      (void)db.exec("BEGIN DEFERRED");
      for (int64_t k = 0; k < batch && done < per_iteration; ++k, ++done) {
        auto s = flush_block(db, store.app, h, payloads[done], false, "context_switch");
        if (!s.ok()) state.SkipWithError(s.error().c_str());
      }
      (void)db.exec("COMMIT");
    }
  }
  state.SetItemsProcessed(state.iterations() * per_iteration);
  state.counters["blocks_per_commit"] = static_cast<double>(batch);
}
BENCHMARK(BM_raw_batched_inserts_baseline)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN()
