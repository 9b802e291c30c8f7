#include "bridge/extension_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/browser_names.h"
#include "store/permission_cache.h"
#include "testing/fake_clock.h"

namespace vesperly {
namespace {

using Kind = ExtensionTransportMode::Kind;

constexpr int64_t kStateStart = 1'700'000'000'000;

// Whether the cached permission probe survived the call: a filled cache is emptied only by
// invalidate_permission_cache.
bool permission_cache_emptied(const AppHandle& app, const test::FakeClock& clock) {
  return !cached_permissions(app, clock).has_value();
}

void fill_permission_cache(const AppHandle& app, const test::FakeClock& clock) {
  store_permissions(app, {}, clock);
}

TEST(RecordBridgeTransport, empties_the_permission_cache_only_after_90000_ms_of_silence) {
  AppHandle app;
  ExtensionState state;
  test::FakeClock clock(kStateStart);
  fill_permission_cache(app, clock);
  record_bridge_transport(app, state, "http", clock);
  EXPECT_TRUE(permission_cache_emptied(app, clock)) << "the first contact of the runtime";

  clock.advance_ms(89'999);
  fill_permission_cache(app, clock);
  record_bridge_transport(app, state, "http", clock);
  EXPECT_FALSE(permission_cache_emptied(app, clock));

  clock.advance_ms(90'000);
  fill_permission_cache(app, clock);
  record_bridge_transport(app, state, "native", clock);
  EXPECT_TRUE(permission_cache_emptied(app, clock));
}

TEST(RecordBridgeTransport, http_never_demotes_a_native_link_but_replaces_a_degraded_one) {
  struct Case {
    ExtensionTransportMode before;
    std::string transport;
    Kind after;
  };
  const std::vector<Case> cases = {
      {{Kind::kNotConnected, 0, 0}, "http", Kind::kHttp},
      {{Kind::kNotConnected, 0, 0}, "native", Kind::kNative},
      {{Kind::kNative, kStateStart - 10, 0}, "http", Kind::kNative},
      {{Kind::kHttp, kStateStart - 10, 0}, "native", Kind::kNative},
      {{Kind::kNativeDegraded, kStateStart - 10, 3}, "http", Kind::kHttp},
      {{Kind::kNative, kStateStart - 10, 0}, "carrier-pigeon", Kind::kHttp},
  };
  AppHandle app;
  for (const Case& c : cases) {
    ExtensionState state;
    **state.transport.lock("test") = c.before;
    **state.failures.lock("test") = 7;
    test::FakeClock clock(kStateStart);
    record_bridge_transport(app, state, c.transport, clock);
    ExtensionTransportMode after = extension_transport_status(state);
    EXPECT_EQ(after.kind, c.after) << transport_mode_name(c.before) << " + " << c.transport;
    EXPECT_EQ(after.last_seen_ms, kStateStart);
    EXPECT_EQ(after.failures, 0u);
    EXPECT_EQ(**state.failures.lock("test"), 0u);
  }
}

TEST(ExtensionSeenRecently, holds_for_89999_ms_after_a_contact) {
  AppHandle app;
  ExtensionState state;
  test::FakeClock clock(kStateStart);
  EXPECT_FALSE(extension_seen_recently(state, clock));
  record_bridge_transport(app, state, "http", clock);
  clock.advance_ms(89'999);
  EXPECT_TRUE(extension_seen_recently(state, clock));
  clock.advance_ms(1);
  EXPECT_FALSE(extension_seen_recently(state, clock));
}

TEST(SerializeTransportStatus, writes_each_variant_for_the_diagnostics) {
  EXPECT_EQ(serialize_transport_status({Kind::kNotConnected, 0, 0}).dump(),
            R"({"mode":"not_connected"})");
  EXPECT_EQ(serialize_transport_status({Kind::kHttp, 5, 0}).dump(),
            R"({"mode":"http_active","last_seen_ms":5})");
  EXPECT_EQ(serialize_transport_status({Kind::kNative, 6, 0}).dump(),
            R"({"mode":"native_active","last_seen_ms":6})");
  EXPECT_EQ(serialize_transport_status({Kind::kNativeDegraded, 7, 2}).dump(),
            R"({"mode":"native_degraded","last_seen_ms":7,"failures":2})");
}

class FreshExtensionContextTest : public ::testing::Test {
 protected:
  void store(const std::string& key, const std::string& title, int64_t age_ms) {
    ExtensionContext context;
    context.title = title;
    context.updated_at_ms = kStateStart - age_ms;
    (**state.contexts.lock("test"))[key] = context;
  }
  std::optional<std::string> title_for(std::optional<std::string> browser) {
    auto found = fresh_extension_context(state, browser, clock);
    if (!found) return std::nullopt;
    return found->title;
  }

  ExtensionState state;
  test::FakeClock clock{kStateStart};
};

TEST_F(FreshExtensionContextTest, a_stale_browser_falls_back_to_the_freshest_of_any_browser) {
  store("chrome", "chrome tab", 6'000);
  store("arc", "arc tab", 1'000);
  EXPECT_EQ(title_for("Google Chrome"), "arc tab");
  store("chrome", "chrome tab", 4'999);
  EXPECT_EQ(title_for("Google Chrome"), "chrome tab");
  EXPECT_EQ(title_for(std::nullopt), "arc tab") << "without a browser the freshest wins";
}

TEST_F(FreshExtensionContextTest, nothing_younger_than_5000_ms_gives_none_and_the_future_is_fresh) {
  store("chrome", "old", 5'000);
  store("", "unnamed", 9'000);
  EXPECT_EQ(title_for(std::nullopt), std::nullopt);
  EXPECT_EQ(title_for("Chrome"), std::nullopt);
  store("", "from the future", -60'000);
  EXPECT_EQ(title_for("Safari"), "from the future");
}

TEST(AppendExtensionBlocks, keeps_the_2000_newest_records) {
  ExtensionState state;
  std::vector<BufferedExtensionBlock> first(1'990);
  for (size_t i = 0; i < first.size(); ++i) first[i].local_block_id = "a" + std::to_string(i);
  append_extension_blocks(state, first);
  std::vector<BufferedExtensionBlock> second(20);
  for (size_t i = 0; i < second.size(); ++i) second[i].local_block_id = "b" + std::to_string(i);
  append_extension_blocks(state, second);
  auto buffer = state.block_buffer.lock("test");
  ASSERT_EQ((*buffer)->size(), 2'000u);
  EXPECT_EQ((*buffer)->front().local_block_id, "a10");
  EXPECT_EQ((*buffer)->back().local_block_id, "b19");
}

TEST(NormalizeBrowserName, folds_aliases_and_lower_cases_the_rest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" Google Chrome ", "chrome"},  {"Chromium", "chrome"},
      {"Microsoft Edge", "edge"},     {"Brave Browser", "brave"},
      {"Opera GX", "opera"},          {"Arc", "arc"},
      {"Vivaldi", "vivaldi"},         {"", ""},
      {"\u00a0Ünïcode\t", "ünïcode"},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(normalize_browser_name(name), key) << name;
}

}  // namespace
}  // namespace vesperly
