// Two runtimes in one process, above the store: the browser link, its installed lookup, the
// sign-in token cache, the shell probes, the icon state and the event bus each belong to the
// handle that made them, so one program's cases can run side by side in one process.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bridge/auth_token.h"
#include "bridge/extension_drain.h"
#include "bridge/extension_state.h"
#include "events/runtime_events.h"
#include "platform/app_handle.h"
#include "testing/fake_clock.h"
#include "testing/two_runtimes_test_support.h"
#include "views/agent_status.h"
#include "store/icon_requests.h"

namespace vesperly {
namespace {

class TwoRuntimes : public test::TwoRuntimesFixture {
 protected:
  test::FakeClock clock{1'700'000'000'000};
};

TEST_F(TwoRuntimes, the_browser_link_and_its_front_browser_lookup_belong_to_one_runtime) {
  record_bridge_transport(first, extension_state(first), "native", clock);
  ExtensionContext page;
  page.url = "https://mail.test/";
  page.updated_at_ms = clock.now_ms();
  (**extension_state(first).contexts.lock("test"))["chrome"] = page;
  BufferedExtensionBlock block;
  block.local_block_id = "ext-1";
  append_extension_blocks(extension_state(first), {block});

  EXPECT_TRUE(extension_seen_recently(first, clock));
  EXPECT_FALSE(extension_seen_recently(second, clock));
  EXPECT_EQ(extension_transport_status(second).kind, ExtensionTransportMode::Kind::kNotConnected);
  EXPECT_TRUE(fresh_extension_context(first, "Google Chrome", clock).has_value());
  EXPECT_FALSE(fresh_extension_context(second, "Google Chrome", clock).has_value());
  EXPECT_TRUE((*extension_state(second).block_buffer.lock("test"))->empty());

  int first_lookups = 0;
  install_frontmost_chromium_lookup(first, [&] {
    ++first_lookups;
    return std::optional<std::string>("Arc");
  });
  append_extension_blocks(extension_state(second), {block});
  drain_extension_blocks(second);
  EXPECT_EQ(first_lookups, 0) << "the second runtime has no lookup installed";
  drain_extension_blocks(first);
  EXPECT_EQ(first_lookups, 1);
}

TEST_F(TwoRuntimes, the_sign_in_token_cache_and_the_shell_probes_belong_to_one_runtime) {
  ASSERT_TRUE(set_auth_token_blocking(first, "tok", clock).ok());
  const size_t runs = home.calls_of("security").size();
  EXPECT_EQ(cached_auth_token(first, clock), "tok");
  EXPECT_EQ(home.calls_of("security").size(), runs) << "served from the first one's cache";
  EXPECT_EQ(cached_auth_token(second, clock), "tok") << "the one keychain, read afresh";
  EXPECT_EQ(home.calls_of("security").size(), runs + 1);

  install_agent_shell_probes(first, {[] { return true; }});
  EXPECT_TRUE(installed_launch_agent_loaded(first));
  EXPECT_FALSE(installed_launch_agent_loaded(second));
}

TEST_F(TwoRuntimes, the_icon_state_and_the_event_bus_belong_to_one_runtime) {
  icon_requests(first).remember_url(icon_key("Notes"), "data:image/png;base64,AAA");
  EXPECT_EQ(icon_requests(first).cached_url(icon_key("Notes")), "data:image/png;base64,AAA");
  EXPECT_EQ(icon_requests(second).cached_url(icon_key("Notes")), std::nullopt);

  auto heard = subscribe_runtime_events(second, "test");
  publish_runtime_event(first, "icon", IconResolved{"Notes"});
  EXPECT_EQ(recent_runtime_events(first).size(), 1u);
  EXPECT_TRUE(recent_runtime_events(second).empty());
  EXPECT_FALSE(heard.try_recv().has_value());
}

}  // namespace
}  // namespace vesperly
