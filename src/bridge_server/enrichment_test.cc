#include "bridge_server/enrichment.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/extension_state.h"
#include "events/runtime_events.h"
#include "testing/fake_clock.h"

namespace vesperly {
namespace {

constexpr int64_t kEnrichNowMs = 1'760'000'000'000;

class EnrichmentTest : public ::testing::Test {
 protected:
  BridgeReply post(const std::string& body) {
    return handle_extension_enrich(app_, state_, body, clock_);
  }
  std::map<std::string, ExtensionContext> contexts() { return **state_.contexts.lock("test"); }

  AppHandle app_;
  ExtensionState state_;
  test::FakeClock clock_{kEnrichNowMs};
};

TEST_F(EnrichmentTest, a_context_replaces_its_browser_key_whole) {
  EXPECT_EQ(post(R"({"title":"Inbox","browserName":" Google Chrome "})").body, R"({"accepted":true})");
  post(R"({"tabGroupName":"Work","browserName":"Chromium"})");
  post(R"({"browserName":"Arc"})");
  post(R"({"url":"https://a.test"})");
  auto stored = contexts();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored["chrome"].title, std::nullopt);
  EXPECT_EQ(stored["chrome"].tab_group_name, "Work");
  EXPECT_EQ(stored["arc"].browser_name, "Arc");
  EXPECT_EQ(stored[""].url, "https://a.test");
}

TEST_F(EnrichmentTest, members_of_the_wrong_kind_leave_their_field_absent) {
  struct Row {
    const char* name;
    const char* body;
    std::function<void(const ExtensionContext&)> check;
  } rows[] = {
      {"negative timestamp", R"({"timestamp":-5})", [](auto& c) { EXPECT_EQ(c.timestamp, kEnrichNowMs); }},
      {"fractional timestamp", R"({"timestamp":1.5})", [](auto& c) { EXPECT_EQ(c.timestamp, kEnrichNowMs); }},
      {"zero timestamp", R"({"timestamp":0})", [](auto& c) { EXPECT_EQ(c.timestamp, 0); }},
      {"meeting flag as text", R"({"meeting":{"active":"yes","provider":"meet"}})",
       [](auto& c) {
         EXPECT_EQ(c.meeting_provider, "meet");
         EXPECT_EQ(c.meeting_active, std::nullopt);
       }},
      {"null web app context is present", R"({"webAppContext":null})",
       [](auto& c) { EXPECT_EQ(c.web_app_context, nlohmann::json(nullptr)); }},
      {"icon size too large", R"({"favIconSize":4294967296})",
       [](auto& c) { EXPECT_EQ(c.fav_icon_size, std::nullopt); }},
      {"icon size", R"({"favIconSize":64})", [](auto& c) { EXPECT_EQ(c.fav_icon_size, 64u); }},
      {"an array", "[]", [](auto& c) { EXPECT_EQ(c, (ExtensionContext{.timestamp = kEnrichNowMs, .updated_at_ms = kEnrichNowMs})); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.check(extension_context_of(nlohmann::json::parse(row.body), clock_));
  }
  BridgeReply broken = post("{");
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(broken.body.rfind(R"({"error":"invalid json: )", 0), 0u);
  EXPECT_TRUE(contexts().empty());
}

TEST_F(EnrichmentTest, the_map_keeps_64_browsers_and_evicts_the_oldest) {
  for (int i = 0; i < 64; ++i) {
    post(R"({"browserName":"browser-)" + std::to_string(i) + R"("})");
    clock_.advance_ms(10);
  }
  post(R"({"browserName":"browser-0","title":"refreshed"})");  // browser-1 is now the oldest
  clock_.advance_ms(10);
  post(R"({"browserName":"newcomer"})");
  auto stored = contexts();
  EXPECT_EQ(stored.size(), 64u);
  EXPECT_TRUE(stored.contains("newcomer"));
  EXPECT_TRUE(stored.contains("browser-0"));
  EXPECT_FALSE(stored.contains("browser-1"));
}

TEST_F(EnrichmentTest, each_accepted_enrichment_publishes_one_event_over_http) {
  auto events = subscribe_runtime_events(app_, "enrichment-test");
  post(R"({"domain":"mail.test"})");
  post("{");
  post("[]");
  auto first = events.try_recv();
  auto second = events.try_recv();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(events.try_recv());
  const auto& one = std::get<EnrichmentReceived>(first->event);
  EXPECT_EQ(first->source, "bridge");
  EXPECT_EQ(one.domain, "mail.test");
  EXPECT_EQ(one.transport, "http");
  EXPECT_EQ(std::get<EnrichmentReceived>(second->event).domain, std::nullopt);
}

}  // namespace
}  // namespace vesperly
