#include "bridge/auth_token.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/boot_snapshot_cache.h"
#include "testing/fake_clock.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

constexpr int64_t kStart = 1'700'000'000'000;

class AuthTokenTest : public ::testing::Test {
 protected:
  size_t security_runs() const { return home.calls_of("security").size(); }

  // The keychain items as the simulator holds them: {account, service, secret}.
  std::vector<std::vector<std::string>> keychain_items() const {
    std::vector<std::vector<std::string>> items;
    auto path = home.macsim_home() / "keychain.json";
    if (!std::filesystem::exists(path)) return items;
    auto doc = nlohmann::json::parse(home.read_file("macsim/keychain.json"));
    for (const auto& item : doc["items"]) {
      items.push_back({item["account"], item["service"], item["secret"]});
    }
    return items;
  }

  test::TempHome home;
  AppHandle app;
  test::FakeClock clock{kStart};
};

TEST_F(AuthTokenTest, a_stored_token_serves_from_the_cache_for_30000_ms_then_from_the_keychain) {
  uint64_t generation = boot_snapshot_generation(app);
  ASSERT_TRUE(set_auth_token_blocking(app, "  tok-1 ", clock).ok());
  EXPECT_EQ(boot_snapshot_generation(app), generation + 1);
  size_t runs = security_runs();
  clock.advance_ms(29'999);
  EXPECT_EQ(get_auth_header_blocking(app, clock), "Bearer   tok-1 ");
  EXPECT_TRUE(has_stored_auth_token(app, clock));
  EXPECT_EQ(security_runs(), runs) << "served without running the keychain tool";
  clock.advance_ms(1);
  EXPECT_EQ(cached_auth_token(app, clock), "tok-1") << "the keychain's value, trimmed";
  EXPECT_EQ(security_runs(), runs + 1);
  EXPECT_EQ(cached_auth_token(app, clock), "tok-1");
  EXPECT_EQ(security_runs(), runs + 1);
}

TEST_F(AuthTokenTest, a_blank_token_is_served_until_expiry_and_absence_is_never_cached) {
  ASSERT_TRUE(set_auth_token_blocking(app, "   ", clock).ok());
  EXPECT_EQ(get_auth_token_blocking(app, clock), "   ");
  clock.advance_ms(30'000);
  size_t runs = security_runs();
  EXPECT_EQ(cached_auth_token(app, clock), std::nullopt);
  EXPECT_FALSE(has_stored_auth_token(app, clock));
  EXPECT_EQ(get_auth_header_blocking(app, clock), std::nullopt);
  EXPECT_EQ(security_runs(), runs + 3);
}

// The token is one quoted value of the interactive command line: whatever it holds is stored
// as given, and a token that would end the line (and so start a command of its own) is refused.
TEST_F(AuthTokenTest, a_token_cannot_inject_a_second_keychain_command) {
  const std::vector<std::string> stored_as_given = {
      R"(tok "quoted" C:\path\)",
      R"(a" -s other-service -w "b)",
      R"(\" ; delete-generic-password -a default)",
  };
  for (const std::string& token : stored_as_given) {
    ASSERT_TRUE(set_auth_token_blocking(app, token, clock).ok()) << token;
    EXPECT_EQ(keychain_items(),
              (std::vector<std::vector<std::string>>{{"default", "vesperly-desktop-auth", token}}));
  }
  for (const auto& line : home.calls_of("security")) {
    if (line["stdin"].is_string()) {
      EXPECT_EQ(line["stdin"].get<std::string>().find("tok"), std::string::npos)
          << "the call log shows no secret";
      EXPECT_EQ(line["args"], nlohmann::json::array({"-i"})) << "the token is never an argument";
    }
  }

  const std::vector<std::string> refused = {
      "x\ndelete-generic-password -a default -s vesperly-desktop-auth",
      "x\radd-generic-password -a evil -s evil -w evil",
      std::string("x\0y", 3),
  };
  size_t runs = security_runs();
  for (const std::string& token : refused) {
    auto result = set_auth_token_blocking(app, token, clock);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("set_auth_token: ", 0), 0u) << result.error();
  }
  EXPECT_EQ(security_runs(), runs) << "a refused token never reaches the tool";
  EXPECT_EQ(keychain_items().size(), 1u);
  EXPECT_EQ(cached_auth_token(app, clock), stored_as_given.back()) << "the cache is left alone";
}

TEST_F(AuthTokenTest, a_failed_store_reports_the_tool_error_and_keeps_the_cached_token) {
  ASSERT_TRUE(set_auth_token_blocking(app, "first", clock).ok());
  home.set_faults({{"security",
                    {{"match", "add-generic-password"},
                     {"exit", 51},
                     {"stderr", "security: User interaction is not allowed.\n"}}}});
  auto result = set_auth_token_blocking(app, "second", clock);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "security: User interaction is not allowed.");
  EXPECT_EQ(cached_auth_token(app, clock), "first");
}

TEST_F(AuthTokenTest, deleting_empties_the_cache_and_an_absent_item_counts_as_deleted) {
  ASSERT_TRUE(delete_auth_token_from_keychain(app).ok()) << "nothing stored yet";
  ASSERT_TRUE(set_auth_token_blocking(app, "tok", clock).ok());
  uint64_t generation = boot_snapshot_generation(app);
  ASSERT_TRUE(delete_auth_token_from_keychain(app).ok());
  EXPECT_EQ(boot_snapshot_generation(app), generation + 1);
  EXPECT_EQ(cached_auth_token(app, clock), std::nullopt);
  EXPECT_TRUE(keychain_items().empty());

  ASSERT_TRUE(set_auth_token_blocking(app, "tok", clock).ok());
  home.set_faults(
      {{"security",
        {{"match", "delete-generic-password"},
         {"exit", 51},
         {"stderr", "security: The user name or passphrase you entered is not correct.\n"}}}});
  auto failed = delete_auth_token_from_keychain(app);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "security: The user name or passphrase you entered is not correct.");
  EXPECT_EQ(cached_auth_token(app, clock), "tok");
}

TEST_F(AuthTokenTest,
       without_the_keychain_tool_reads_find_nothing_and_writes_fail_with_their_step) {
  const char* saved = std::getenv("PATH");
  std::string saved_path = saved ? saved : "";
  setenv("PATH", home.home().c_str(), 1);
  EXPECT_EQ(cached_auth_token(app, clock), std::nullopt);
  auto set = set_auth_token_blocking(app, "tok", clock);
  auto cleared = delete_auth_token_from_keychain(app);
  setenv("PATH", saved_path.c_str(), 1);
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().rfind("set_auth_token: ", 0), 0u) << set.error();
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error().rfind("clear_auth_token: ", 0), 0u) << cleared.error();
}

}  // namespace
}  // namespace vesperly
