// Blocks committed per second through the write queue (producer thread -> channel -> writer
// thread, batches as the writer forms them, each block's evidence edge; the blocks leave the
// stored open segment alone, so none needs a savepoint) beside a plain batched insert of the
// same rows into the same table: one prepared statement bound from values at hand, committed in
// batches of the size the queue formed, on a connection opened the same way, in the same run. "queue_x_plain" on the baseline is the queue's rate over the plain
// insert's, and "queue_cpu_x_plain" the same ratio in CPU time per block (both queue threads
// against the one of the plain insert). Each block carries about 2 KB of resolver metadata, as
// real flushed blocks do.
// The queue's producer makes each row as capture's flush does, inside the timed run: it takes the
// evidence edge's destination from the metadata value the resolver built, prints the value into
// the row's text, lets the value go and queues the row; "print_us_per_block" is that making's own
// CPU time (measured apart, on the same rows), so it shows beside the rate. "writer_us_per_block"
// and "producer_us_per_block" are the two queue threads' CPU time apart.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "bench/macsim_path.h"
#include "events/runtime_events.h"
#include "store/block_statements.h"
#include "store/database.h"
#include "store/write_queue.h"
#include "store/write_rows.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

std::atomic<uint64_t> g_next_block{0};
// Blocks per commit the queue benchmark saw; the baseline commits in batches of this size.
std::atomic<int64_t> g_queue_batch{0};

// The metadata value of block `n` as the resolver leaves it for the flush.
nlohmann::json metadata_value(uint64_t n) {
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
  return meta;
}

std::string metadata_text(uint64_t n) { return json_text(metadata_value(n)); }

// One block's columns, the values both benchmarks store.
struct BenchBlock {
  std::string id;
  int64_t started_at_ms = 0;
  std::string metadata;
};

BenchBlock next_block() {
  const uint64_t n = g_next_block.fetch_add(1);
  return {"bench_" + std::to_string(n), 1'700'000'000'000 + static_cast<int64_t>(n) * 60'000,
          metadata_text(n)};
}

constexpr const char* kAppName = "Visual Studio Code";
constexpr const char* kTitle = "module_3.cc — engine";
constexpr const char* kIconUrl = "data:image/png;base64,AAAA";
constexpr int64_t kCreatedAtMs = 1'700'000'060'001;

// A block as the flush has it before it prints the metadata: the columns and the value.
struct UnprintedBlock {
  std::string id;
  int64_t started_at_ms = 0;
  nlohmann::json metadata;
};

UnprintedBlock next_unprinted_block() {
  const uint64_t n = g_next_block.fetch_add(1);
  return {"bench_" + std::to_string(n), 1'700'000'000'000 + static_cast<int64_t>(n) * 60'000,
          metadata_value(n)};
}

// The row as capture's flush makes it: the evidence destination taken from the metadata value,
// the metadata printed once, here, and the value let go.
BlockRow block_payload(UnprintedBlock b, std::optional<EvidenceDestination>* evidence = nullptr) {
  BlockRow row{.local_block_id = std::move(b.id),
               .started_at_ms = b.started_at_ms,
               .ended_at_ms = b.started_at_ms + 60'000,
               .duration_minutes = 1,
               .source_type = "app",
               .app_name = kAppName,
               .title = kTitle,
               .icon_url = kIconUrl,
               .capture_level = "deep_context",
               .sample_count = 12,
               .created_at_ms = kCreatedAtMs,
               .metadata_json = {}};
  if (evidence != nullptr) *evidence = evidence_destination_of_value(b.metadata, row.domain);
  row.metadata_json = json_text(b.metadata);
  { auto released = std::move(b.metadata); }
  return row;
}

// This thread's own CPU time, so the printing's figure does not count the time another
// program held the core.
std::chrono::nanoseconds thread_cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The printing's own CPU time per row, taken apart from the timed run (a clock read around every
// row would cost more than some of what it measures): the same rows made the same way.
double print_us_per_block(int64_t rows) {
  std::vector<UnprintedBlock> unprinted;
  for (int64_t i = 0; i < rows; ++i) unprinted.push_back(next_unprinted_block());
  std::vector<BlockRow> made;
  made.reserve(unprinted.size());
  const auto began = thread_cpu_now();
  std::optional<EvidenceDestination> evidence;
  for (auto& b : unprinted) made.push_back(block_payload(std::move(b), &evidence));
  const auto spent = thread_cpu_now() - began;
  benchmark::DoNotOptimize(made.data());
  return rows > 0 ? std::chrono::duration<double, std::micro>(spent).count() /
                        static_cast<double>(rows)
                  : 0;
}

// One entry a queue run: the CPU time both queue threads spent per block (the writer's and the
// producer's timed part), and the rate in blocks per second.
std::vector<double> g_queue_cpu_us_per_block;
std::vector<double> g_queue_rate;

// The baseline compares against the median of the queue's runs (each repetition and each run the
// library makes to size one), not against whichever ran last.
double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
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
    db = std::make_unique<Guarded<Connection>>(LockRank::kDbWriter, std::move(opened).value());
  }
};

void BM_blocks_through_write_queue(benchmark::State& state) {
  BenchStore store;
  if (!store.db) {
    state.SkipWithError(store.error.c_str());
    return;
  }
  // The writer announces each commit on the bus, as in the program; the count gives the batch.
  Receiver<RuntimeEventRecord> events = subscribe_runtime_events(store.app, "bench");
  auto [tx, rx] = make_channel<WriteOp>();
  WriterOptions options;
  options.write_lock = [&](const AppHandle&) { return store.db->lock("db_write_lock"); };
  std::atomic<int64_t> writer_cpu_ns{0};
  std::thread writer([&, rx = std::move(rx)]() mutable {
    run_write_queue_writer(std::move(rx), store.app, options);
    writer_cpu_ns = thread_cpu_now().count();
  });

  const int64_t per_iteration = state.range(0);
  const auto begin = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration paused{};
  std::chrono::nanoseconds producer_cpu{};
  for (auto _ : state) {
    state.PauseTiming();
    const auto pause_began = std::chrono::steady_clock::now();
    std::vector<UnprintedBlock> unprinted;
    for (int64_t i = 0; i < per_iteration; ++i) unprinted.push_back(next_unprinted_block());
    paused += std::chrono::steady_clock::now() - pause_began;
    state.ResumeTiming();
    const auto producer_began = thread_cpu_now();
    for (auto& b : unprinted) {
      std::optional<EvidenceDestination> evidence;
      BlockRow row = block_payload(std::move(b), &evidence);
      tx.send(FlushBlock{std::move(row), FlushReason::kContextSwitch, false, std::move(evidence)});
    }
    auto [reply_tx, reply_rx] = make_channel<std::monostate>();
    tx.send(Flush{std::move(reply_tx)});
    std::monostate answer;
    reply_rx.recv_for(std::chrono::seconds(60), answer);
    producer_cpu += thread_cpu_now() - producer_began;
  }
  { auto closed = std::move(tx); }
  writer.join();
  int64_t commits = 0;
  while (std::optional<RuntimeEventRecord> record = events.try_recv()) {
    if (std::holds_alternative<WriteCommitted>(record->event)) ++commits;
  }

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin - paused).count();

  const int64_t blocks = state.iterations() * per_iteration;
  state.SetItemsProcessed(blocks);
  const int64_t batch = commits > 0 ? std::max<int64_t>(1, blocks / commits) : per_iteration;
  g_queue_batch = batch;
  if (seconds > 0) g_queue_rate.push_back(static_cast<double>(blocks) / seconds);
  state.counters["blocks_per_commit"] = static_cast<double>(batch);
  state.counters["print_us_per_block"] = print_us_per_block(per_iteration);
  if (blocks > 0) {
    const double cpu_us = (static_cast<double>(writer_cpu_ns) +
                           static_cast<double>(producer_cpu.count())) / 1e3;
    g_queue_cpu_us_per_block.push_back(cpu_us / static_cast<double>(blocks));
    state.counters["cpu_us_per_block"] = g_queue_cpu_us_per_block.back();
    // The two threads apart: the rate follows the busier one.
    state.counters["writer_us_per_block"] =
        static_cast<double>(writer_cpu_ns) / 1e3 / static_cast<double>(blocks);
    state.counters["producer_us_per_block"] =
        static_cast<double>(producer_cpu.count()) / 1e3 / static_cast<double>(blocks);
  }
}
BENCHMARK(BM_blocks_through_write_queue)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same columns the flush writes, from values at hand: no payload to read, no savepoint, no
// evidence edge, one statement prepared once.
constexpr const char* kPlainInsert =
    "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
    "duration_minutes, source_type, app_name, domain, title, icon_url, capture_level, "
    "idle_seconds, switch_count, sample_count, target_category, local_classification, "
    "is_private, created_at_ms, metadata_json, ended_by, meeting_overlay_json, workflow_class, "
    "workflow_classifier_version) VALUES(?1, ?2, ?3, 1, 'app', ?4, NULL, ?5, ?6, "
    "'deep_context', 0, 0, 12, NULL, NULL, 0, ?7, ?8, 'context_switch', NULL, 'deep_work', 1)";

void BM_plain_batched_insert_baseline(benchmark::State& state) {
  BenchStore store;
  if (!store.db) {
    state.SkipWithError(store.error.c_str());
    return;
  }
  const int64_t per_iteration = state.range(0);
  const int64_t batch = g_queue_batch > 0 ? g_queue_batch.load() : per_iteration;
  auto conn = store.db->lock("db_write_lock");
  Connection& db = **conn;
  auto insert = db.prepare(kPlainInsert);
  if (!insert.ok()) {
    state.SkipWithError(insert.error().c_str());
    return;
  }
  const auto begin = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration paused{};
  std::chrono::nanoseconds cpu{};
  for (auto _ : state) {
    state.PauseTiming();
    const auto pause_began = std::chrono::steady_clock::now();
    std::vector<BenchBlock> blocks;
    for (int64_t i = 0; i < per_iteration; ++i) blocks.push_back(next_block());
    paused += std::chrono::steady_clock::now() - pause_began;
    state.ResumeTiming();
    const auto cpu_began = thread_cpu_now();
    for (int64_t done = 0; done < per_iteration;) {
      (void)db.exec("BEGIN DEFERRED");
      for (int64_t k = 0; k < batch && done < per_iteration; ++k, ++done) {
        const BenchBlock& b = blocks[done];
        ResetOnExit reset(&*insert);
        Status s = insert->bind_all(b.id, b.started_at_ms, b.started_at_ms + 60'000, kAppName,
                                    kTitle, kIconUrl, kCreatedAtMs, b.metadata);
        if (s.ok()) s = insert->run();
        if (!s.ok()) state.SkipWithError(s.error().c_str());
      }
      (void)db.exec("COMMIT");
    }
    cpu += thread_cpu_now() - cpu_began;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin - paused).count();
  const int64_t blocks = state.iterations() * per_iteration;
  state.SetItemsProcessed(blocks);
  state.counters["blocks_per_commit"] = static_cast<double>(batch);
  if (const double queue_rate = median_of(g_queue_rate); seconds > 0 && queue_rate > 0) {
    state.counters["queue_x_plain"] = queue_rate / (static_cast<double>(blocks) / seconds);
  }
  if (blocks > 0) {
    const double cpu_us_per_block =
        std::chrono::duration<double, std::micro>(cpu).count() / static_cast<double>(blocks);
    state.counters["cpu_us_per_block"] = cpu_us_per_block;
    // The same ratio in CPU time per block, which the other programs on a loaded machine move
    // far less than the wall-clock rate of two threads handing rows to each other.
    if (const double queue_cpu = median_of(g_queue_cpu_us_per_block); queue_cpu > 0) {
      state.counters["queue_cpu_x_plain"] = cpu_us_per_block / queue_cpu;
    }
  }
}
BENCHMARK(BM_plain_batched_insert_baseline)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN()
