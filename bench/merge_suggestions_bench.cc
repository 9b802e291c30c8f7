// Merge suggestions over 2,000 destination keys (1,000 registry entries with one alias each):
// the whole body against a store, and the in-memory comparison (which tests only the pairs its
// index of forms, tokens and 4-byte pieces ties together) beside two baselines measured in the
// same run: the walk over every pair with the same pair test (how suggestions were found before),
// and a bare walk over the same pairs comparing precomputed normalized forms.
// "x_every_pair" on the in-memory run is its time over the every-pair walk's.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "activity/merge_suggestions.h"
#include "bench/macsim_path.h"
#include "store/database.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

constexpr int kEntries = 1000;

// Keys shaped like the real ones: repositories, workspaces, sites and projects, so that every
// tier has work.
std::vector<std::string> registry_keys() {
  std::vector<std::string> keys;
  for (int i = 0; i < kEntries; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 4) {
      case 0:
        keys.push_back("repo:acme/service-" + n + "-api");
        // One destination under two names now and then; more would fill the reply with exact
        // pairs early and end the walk before the other tiers are ever tried.
        keys.push_back("workspace:Service_" + n + (i % 200 == 0 ? "_API" : "_Console"));
        break;
      case 1:
        keys.push_back("domain:docs" + n + ".example.com");
        keys.push_back("project:docs-portal-" + n);
        break;
      case 2:
        keys.push_back("workspace:Quarterly Planning " + n);
        keys.push_back("repo:team/planning-board-" + n);
        break;
      default:
        keys.push_back("project:customer-onboarding-" + n);
        keys.push_back("domain:crm" + n + ".example.org");
        break;
    }
  }
  return keys;
}

void BM_SuggestMergesBlocking(benchmark::State& state) {
  test::TempHome home;
  AppHandle app;
  const auto keys = registry_keys();
  {
    auto db = db_write_lock(app);
    if (!db.ok()) {
      state.SkipWithError(db.error().c_str());
      return;
    }
    (void)(*db)->exec("BEGIN");
    auto stmt = (*db)->prepare(
        "INSERT INTO destination_registry(canonical_key, label, aliases, created_at_ms, "
        "updated_at_ms) VALUES(?1, 'L', ?2, 1, 1)");
    for (size_t i = 0; i + 1 < keys.size(); i += 2) {
      (void)stmt->reset();
      (void)stmt->bind_text(1, keys[i]);
      (void)stmt->bind_text(2, "[\"" + keys[i + 1] + "\"]");
      (void)stmt->run();
    }
    (void)(*db)->exec("COMMIT");
  }
  for (auto _ : state) {
    auto suggestions = suggest_merges_blocking(app, std::nullopt);
    if (!suggestions.ok()) {
      state.SkipWithError(suggestions.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(suggestions->size());
  }
  state.counters["keys"] = static_cast<double>(keys.size());
}

double g_every_pair_ns = 0;

template <typename Body>
double time_per_iteration(benchmark::State& state, Body body) {
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  if (state.iterations() == 0) return 0;
  return std::chrono::duration<double, std::nano>(elapsed).count() /
         static_cast<double>(state.iterations());
}

// Every pair in candidate order through the same pair test, kept per confidence as the reply is.
void BM_BaselineEveryPairWalk(benchmark::State& state) {
  const auto keys = registry_keys();
  g_every_pair_ns = time_per_iteration(state, [&] {
    std::vector<MergeCandidate> candidates;
    candidates.reserve(keys.size());
    for (const auto& key : keys) candidates.push_back(merge_candidate(key));
    std::array<size_t, 4> found{};
    for (size_t i = 0; i < candidates.size() && found[0] < kMaxMergeSuggestions; ++i) {
      for (size_t j = i + 1; j < candidates.size(); ++j) {
        auto reason = merge_pair_reason(candidates[i], candidates[j], kDefaultMergeMinConfidence);
        if (!reason) continue;
        ++found[static_cast<size_t>(*reason)];
        if (found[0] >= kMaxMergeSuggestions) break;
      }
    }
    benchmark::DoNotOptimize(found);
  });
  state.counters["pairs"] = static_cast<double>(keys.size() * (keys.size() - 1) / 2);
}

void BM_SuggestAmongInMemory(benchmark::State& state) {
  const auto keys = registry_keys();
  const double ns = time_per_iteration(state, [&] {
    auto suggestions = merge_suggestions_among(keys, kDefaultMergeMinConfidence);
    benchmark::DoNotOptimize(suggestions.data());
  });
  if (g_every_pair_ns > 0) state.counters["x_every_pair"] = ns / g_every_pair_ns;
}

// The floor: every pair visited once with a single comparison of precomputed forms.
void BM_BaselinePairWalk(benchmark::State& state) {
  std::vector<std::string> forms;
  for (const auto& key : registry_keys()) forms.push_back(normalize_destination_key(key));
  for (auto _ : state) {
    size_t equal = 0;
    for (size_t i = 0; i < forms.size(); ++i) {
      for (size_t j = i + 1; j < forms.size(); ++j) equal += forms[i] == forms[j];
    }
    benchmark::DoNotOptimize(equal);
  }
}

BENCHMARK(BM_BaselinePairWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineEveryPairWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuggestAmongInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuggestMergesBlocking)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN();
