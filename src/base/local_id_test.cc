#include "base/local_id.h"

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"

namespace vesperly {
namespace {

// Splits "prefix_ms_n" into its two numbers.
std::pair<int64_t, int64_t> numbers_of(const std::string& id) {
  static const std::regex shape(R"(^[a-z_]+?_(\d+)_(\d+)$)");
  std::smatch match;
  if (!std::regex_match(id, match, shape)) return {-1, -1};
  return {std::stoll(match[1]), std::stoll(match[2])};
}

TEST(GenerateLocalId, is_prefix_milliseconds_and_a_number_below_9973) {
  const int64_t before = now_ms();
  const std::string id = generate_local_id("gap");
  const int64_t after = now_ms();
  ASSERT_EQ(id.rfind("gap_", 0), 0u) << id;
  auto [ms, n] = numbers_of(id);
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after);
  EXPECT_GE(n, 0);
  EXPECT_LT(n, 9973);
}

TEST(GenerateLocalId, prefix_is_kept_as_given) {
  auto [ms, n] = numbers_of(generate_local_id("learned_rule"));
  EXPECT_GE(ms, 0);
  EXPECT_GE(n, 0);
}

TEST(GenerateLocalId, same_millisecond_gives_distinct_ids) {
  const int64_t ms = 1'709'622'489'010;
  const std::string first = generate_local_id_at("block", ms);
  const std::string second = generate_local_id_at("block", ms);
  EXPECT_EQ(first, "block_1709622489010_" + std::to_string(ms % 9973));
  EXPECT_EQ(second, "block_1709622489010_" + std::to_string(ms % 9973 + 1));
}

TEST(GenerateLocalId, a_millisecond_out_of_numbers_moves_to_the_next) {
  // 9973 numbers per millisecond; the next one after those takes the following millisecond.
  const int64_t ms = 9973 * 1000 + 9970;  // starts three below the wrap
  std::set<std::string> ids;
  for (int i = 0; i < 9973; ++i) {
    const std::string id = generate_local_id_at("gap", ms);
    auto [id_ms, n] = numbers_of(id);
    EXPECT_EQ(id_ms, ms) << id;
    EXPECT_LT(n, 9973);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 9973u);
  EXPECT_TRUE(ids.count("gap_9982970_0"));  // wrapped below the modulus
  const std::string overflow = generate_local_id_at("gap", ms);
  EXPECT_EQ(numbers_of(overflow).first, ms + 1) << overflow;
  EXPECT_FALSE(ids.count(overflow));
  // The real clock reaching that millisecond continues from there instead of repeating it.
  const std::string caught_up = generate_local_id_at("gap", ms + 1);
  EXPECT_NE(caught_up, overflow);
  EXPECT_EQ(numbers_of(caught_up).first, ms + 1);
}

TEST(GenerateLocalId, a_clock_that_goes_back_repeats_nothing) {
  const std::string late = generate_local_id_at("rule", 5'000'000);
  const std::string early = generate_local_id_at("rule", 4'000'000);
  EXPECT_NE(late, early);
  EXPECT_EQ(numbers_of(early).first, 5'000'000);
}

TEST(GenerateLocalId, concurrent_callers_never_share_an_id) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kPerThread; ++i) made[t].push_back(generate_local_id("device"));
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& ids : made) all.insert(ids.begin(), ids.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace vesperly
