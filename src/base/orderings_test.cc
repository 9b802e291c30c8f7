#include "base/orderings.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vesperly {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

struct Block {
  std::string id;
  int64_t started_at_ms;
  int64_t duration_minutes = 0;
};

std::vector<std::string> ids(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  for (const Block& b : blocks) out.push_back(b.id);
  return out;
}

int64_t start_of(const Block& b) { return b.started_at_ms; }

TEST(StableSortAscending, leaves_empty_and_single_lists_alone) {
  std::vector<Block> none;
  stable_sort_ascending(none, start_of);
  EXPECT_TRUE(none.empty());
  std::vector<Block> one{{"a", 5}};
  stable_sort_ascending(one, start_of);
  EXPECT_THAT(ids(one), ElementsAre("a"));
}

TEST(StableSortAscending, live_block_with_an_equal_start_stays_after_the_stored_one) {
  // Stored blocks in query order, then the live block.
  std::vector<Block> blocks{{"s3", 300}, {"s1", 100}, {"s2", 200}, {"live", 100}};
  stable_sort_ascending(blocks, start_of);
  EXPECT_THAT(ids(blocks), ElementsAre("s1", "live", "s2", "s3"));
}

TEST(StableSortAscending, a_start_before_1970_comes_first) {
  std::vector<Block> blocks{{"late", 1'700'000'000'000}, {"pre_epoch", -86'400'000}, {"zero", 0}};
  stable_sort_ascending(blocks, start_of);
  EXPECT_THAT(ids(blocks), ElementsAre("pre_epoch", "zero", "late"));
}

TEST(StableSortDescending, equal_keys_keep_their_input_order) {
  // Not ascending-then-reverse: that would put "live" before "s1".
  std::vector<Block> blocks{{"s1", 100}, {"s2", 200}, {"live", 100}};
  stable_sort_descending(blocks, start_of);
  EXPECT_THAT(ids(blocks), ElementsAre("s2", "s1", "live"));
}

TEST(StableSortDescending, recent_activity_puts_a_newer_live_block_first_and_cuts) {
  std::vector<Block> blocks;
  for (int i = 10; i >= 1; --i) blocks.push_back({"s" + std::to_string(i), i * 1000});
  blocks.push_back({"live", 11'000});
  stable_sort_descending(blocks, start_of);
  cut_to(blocks, 10);
  ASSERT_EQ(blocks.size(), 10u);
  EXPECT_EQ(blocks.front().id, "live");
  EXPECT_EQ(blocks.back().id, "s2");  // the oldest stored block was dropped
}

TEST(StableSortDescending, a_start_before_1970_comes_last) {
  std::vector<Block> blocks{{"pre_epoch", -1}, {"late", 5}, {"zero", 0}};
  stable_sort_descending(blocks, start_of);
  EXPECT_THAT(ids(blocks), ElementsAre("late", "zero", "pre_epoch"));
}

TEST(StableSortDescending, nan_keys_compare_equal_without_breaking_the_sort) {
  struct Pair {
    std::string category;
    double minutes;
  };
  std::vector<Pair> pairs{{"a", 3}, {"b", std::nan("")}, {"c", 5}, {"d", 1}, {"e", 5}};
  stable_sort_descending(pairs, [](const Pair& p) { return p.minutes; });
  std::vector<std::string> order;
  for (const Pair& p : pairs) order.push_back(p.category);
  ASSERT_EQ(order.size(), 5u);
  // The finite keys still come out descending, equal ones in input order.
  std::vector<std::string> finite;
  for (const std::string& c : order) {
    if (c != "b") finite.push_back(c);
  }
  EXPECT_THAT(finite, ElementsAre("c", "e", "a", "d"));
}

TEST(StableOrder, is_stable_on_a_long_list) {
  // Long enough for many merge passes: each key's elements must keep their input order.
  struct Item {
    int key;
    int seq;
  };
  std::vector<Item> items;
  for (int i = 0; i < 1000; ++i) items.push_back({(i * 7919) % 13, i});
  stable_sort_descending(items, [](const Item& it) { return it.key; });
  for (size_t i = 1; i < items.size(); ++i) {
    ASSERT_GE(items[i - 1].key, items[i].key);
    if (items[i - 1].key == items[i].key) {
      ASSERT_LT(items[i - 1].seq, items[i].seq);
    }
  }
}

struct ConfidenceCase {
  const char* name;
  json element;
  double key;
};

void PrintTo(const ConfidenceCase& c, std::ostream* os) { *os << c.name; }

class ConfidenceKey : public ::testing::TestWithParam<ConfidenceCase> {};

TEST_P(ConfidenceKey, reads_a_number_or_counts_zero) {
  EXPECT_EQ(confidence_key(GetParam().element), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Elements, ConfidenceKey,
    ::testing::Values(ConfidenceCase{"fraction", json{{"confidence", 0.75}}, 0.75},
                      ConfidenceCase{"integer", json{{"confidence", 2}}, 2.0},
                      ConfidenceCase{"negative", json{{"confidence", -0.5}}, -0.5},
                      ConfidenceCase{"absent", json{{"other", 1}}, 0.0},
                      ConfidenceCase{"null", json{{"confidence", nullptr}}, 0.0},
                      ConfidenceCase{"text", json{{"confidence", "0.9"}}, 0.0},
                      ConfidenceCase{"boolean", json{{"confidence", true}}, 0.0},
                      ConfidenceCase{"array", json{{"confidence", json::array({1})}}, 0.0},
                      ConfidenceCase{"object", json{{"confidence", json{{"v", 1}}}}, 0.0},
                      ConfidenceCase{"not_an_object", json::array({0.9}), 0.0},
                      ConfidenceCase{"number_itself", json(0.9), 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<std::string> names(const std::vector<json>& items) {
  std::vector<std::string> out;
  for (const json& item : items) out.push_back(item.at("id").get<std::string>());
  return out;
}

TEST(SortByConfidenceAndCut, unreadable_confidence_ranks_between_positive_and_negative) {
  std::vector<json> suggestions{{{"id", "neg"}, {"confidence", -0.1}},
                                {{"id", "none"}},
                                {{"id", "high"}, {"confidence", 0.9}},
                                {{"id", "text"}, {"confidence", "1"}},
                                {{"id", "low"}, {"confidence", 0.2}}};
  sort_by_confidence_and_cut(suggestions, 20);
  EXPECT_THAT(names(suggestions), ElementsAre("high", "low", "none", "text", "neg"));
}

TEST(SortByConfidenceAndCut, the_later_found_of_an_equal_pair_drops_at_the_boundary) {
  std::vector<json> suggestions;
  for (int i = 0; i < 19; ++i)
    suggestions.push_back({{"id", "top" + std::to_string(i)}, {"confidence", 0.9}});
  suggestions.push_back({{"id", "first_found"}, {"confidence", 0.5}});
  suggestions.push_back({{"id", "later_found"}, {"confidence", 0.5}});
  sort_by_confidence_and_cut(suggestions, 20);
  ASSERT_EQ(suggestions.size(), 20u);
  EXPECT_EQ(names(suggestions).back(), "first_found");
}

struct Entry {
  std::string key;
  int64_t minutes;
};

TEST(SortByMinutesThenKey, equal_minutes_keep_the_smallest_keys_at_the_cut) {
  // Nine workstreams with equal minutes, built in no particular key order.
  std::vector<Entry> entries;
  for (const char* key : {"i", "c", "a", "h", "b", "g", "e", "d", "f"})
    entries.push_back({key, 30});
  sort_by_minutes_then_key(
      entries, [](const Entry& e) { return e.minutes; },
      [](const Entry& e) -> const std::string& { return e.key; }, 8);
  std::vector<std::string> keys;
  for (const Entry& e : entries) keys.push_back(e.key);
  EXPECT_THAT(keys, ElementsAre("a", "b", "c", "d", "e", "f", "g", "h"));
}

TEST(SortByMinutesThenKey, most_minutes_first_and_keys_in_byte_order) {
  // Byte order: capitals before lower case, and bytes above 0x7F after both.
  std::vector<Entry> entries{
      {"beta", 10}, {"\xc3\xa9t\xc3\xa9", 45}, {"Zed", 45}, {"alpha", 45}, {"neg", -5}};
  sort_by_minutes_then_key(
      entries, [](const Entry& e) { return e.minutes; },
      [](const Entry& e) -> const std::string& { return e.key; });
  std::vector<std::string> keys;
  for (const Entry& e : entries) keys.push_back(e.key);
  EXPECT_THAT(keys, ElementsAre("Zed", "alpha", "\xc3\xa9t\xc3\xa9", "beta", "neg"));
}

TEST(LongestPicks, settle_equal_lengths_in_opposite_ways) {
  std::vector<Block> blocks{{"short", 0, 10}, {"earlier", 1, 40}, {"mid", 2, 20}, {"later", 3, 40}};
  auto duration = [](const Block& b) { return b.duration_minutes; };
  EXPECT_EQ(pick_greatest_first_reached(blocks, duration), 1u);
  EXPECT_EQ(pick_greatest_last_reached(blocks, duration), 3u);
  EXPECT_EQ(pick_greatest_first_reached(std::vector<Block>{}, duration), std::nullopt);
  EXPECT_EQ(pick_greatest_last_reached(std::vector<Block>{}, duration), std::nullopt);
}

TEST(LongestPicks, running_pick_takes_new_candidates_as_they_arrive) {
  std::optional<int64_t> longest;
  EXPECT_TRUE(first_reached_replaces(longest, int64_t{0}));
  longest = 40;
  EXPECT_FALSE(first_reached_replaces(longest, int64_t{40}));
  EXPECT_TRUE(first_reached_replaces(longest, int64_t{41}));
  EXPECT_TRUE(last_reached_replaces(longest, int64_t{40}));
  EXPECT_FALSE(last_reached_replaces(longest, int64_t{39}));
}

}  // namespace
}  // namespace vesperly
