#include "bridge/bridge_secret.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/command_runner.h"
#include "testing/fake_clock.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

constexpr int64_t kStartMs = 1'760'000'000'000;

std::optional<std::string> keychain_secret() {
  return run_command_stdout("security",
                            {"find-generic-password", "-a", "bridge-secret", "-s",
                             "com.vesperly.desktop", "-w"});
}

bool is_lower_hex_64(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class BridgeSecretTest : public ::testing::Test {
 protected:
  test::TempHome home_;
  AppHandle app_;
  test::FakeClock clock_{kStartMs};
};

TEST_F(BridgeSecretTest, first_call_makes_one_secret_that_serves_the_whole_week) {
  ::testing::internal::CaptureStderr();
  std::string first = current_bridge_secret(app_, clock_);
  clock_.advance_ms((BRIDGE_SECRET_MAX_AGE_S - 1) * 1000);
  std::string later = current_bridge_secret(app_, clock_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(is_lower_hex_64(first)) << first;
  EXPECT_EQ(later, first);
  // Each handle (each run) has its own secret.
  AppHandle other;
  EXPECT_NE(current_bridge_secret(other, clock_), first);
}

TEST_F(BridgeSecretTest, renewal_at_the_full_age_logs_and_stores_the_new_secret) {
  std::string first = current_bridge_secret(app_, clock_);
  store_bridge_secret_in_keychain(first);
  clock_.advance_ms(BRIDGE_SECRET_MAX_AGE_S * 1000);
  ::testing::internal::CaptureStderr();
  std::string renewed = current_bridge_secret(app_, clock_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[bridge] rotating bridge secret (age: 604800s)\n");
  EXPECT_NE(renewed, first);
  EXPECT_TRUE(is_lower_hex_64(renewed));
  EXPECT_EQ(keychain_secret(), renewed);
  // The secret travelled on the tool's standard input only.
  for (const auto& call : home_.calls_of("security")) {
    EXPECT_EQ(call["args"].dump().find(renewed), std::string::npos);
  }
}

TEST_F(BridgeSecretTest, a_clock_set_back_counts_as_age_zero) {
  std::string first = current_bridge_secret(app_, clock_);
  clock_.set_now_ms(kStartMs - 30LL * 86'400'000);
  EXPECT_EQ(current_bridge_secret(app_, clock_), first);
  clock_.set_now_ms(kStartMs + (BRIDGE_SECRET_MAX_AGE_S - 1) * 1000);
  EXPECT_EQ(current_bridge_secret(app_, clock_), first);
}

TEST_F(BridgeSecretTest, concurrent_callers_at_renewal_share_one_new_secret) {
  std::string first = current_bridge_secret(app_, clock_);
  clock_.advance_ms(BRIDGE_SECRET_MAX_AGE_S * 1000);
  ::testing::internal::CaptureStderr();
  std::string a, b;
  std::thread one([&] { a = current_bridge_secret(app_, clock_); });
  std::thread two([&] { b = current_bridge_secret(app_, clock_); });
  one.join();
  two.join();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(a, b);
  EXPECT_NE(a, first);
  EXPECT_EQ(log, "[bridge] rotating bridge secret (age: 604800s)\n");
}

TEST_F(BridgeSecretTest, a_failed_keychain_write_is_logged) {
  home_.set_faults({{"security", {{"match", "add-generic-password"}, {"exit", 36},
                                  {"stderr", "security: write failed: locked\n"}}}});
  ::testing::internal::CaptureStderr();
  store_bridge_secret_in_keychain(std::string(64, 'a'));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[bridge] failed to write bridge secret to keychain: security: write failed: locked\n");
}

TEST_F(BridgeSecretTest, without_random_bytes_no_secret_is_made_and_the_first_one_later_is_stored) {
  int calls = 0;
  app_.managed<BridgeSecretState>()->random_source = [&calls]() -> Result<std::string> {
    if (++calls == 1) return Error{"random source: ended after 0 bytes"};
    return std::string(64, 'c');
  };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(current_bridge_secret(app_, clock_), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[bridge] secure random source unavailable: random source: ended after 0 bytes\n");
  EXPECT_EQ(current_bridge_secret(app_, clock_), std::string(64, 'c'));
  EXPECT_EQ(keychain_secret(), std::string(64, 'c'));
}

// A pipe that delivers the random bytes in pieces, or ends before 32 of them.
std::string hex_from_pipe(const std::string& bytes, Result<std::string>* out) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (char c : bytes) EXPECT_EQ(::write(fds[1], &c, 1), 1);
    ::close(fds[1]);
  });
  *out = random_hex_32_from(fds[0]);
  writer.join();
  ::close(fds[0]);
  return out->ok() ? **out : out->error();
}

TEST(RandomHex, every_byte_becomes_two_digits_high_first_and_a_short_source_is_refused) {
  std::string bytes;
  for (int i = 0; i < 32; ++i) bytes += static_cast<char>(i == 0 ? 0xa5 : i == 31 ? 0x0f : 0);
  Result<std::string> made = Error{""};
  std::string hex = hex_from_pipe(bytes, &made);
  ASSERT_TRUE(made.ok()) << hex;
  EXPECT_EQ(hex, "a5" + std::string(60, '0') + "0f");

  Result<std::string> short_source = Error{""};
  hex_from_pipe(std::string(31, 'x'), &short_source);
  EXPECT_FALSE(short_source.ok());
  EXPECT_EQ(short_source.error(), "random source: ended after 31 bytes");
}

TEST(BridgeSecretMatches, compares_whole_texts_and_never_accepts_an_empty_secret) {
  const std::string secret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  std::string first = secret, last = secret;
  first.front() = '1';
  last.back() = '0';
  struct Row {
    const char* name;
    std::string secret, presented;
    bool matches;
  } rows[] = {
      {"same", secret, secret, true},
      {"first byte differs", secret, first, false},
      {"last byte differs", secret, last, false},
      {"shorter", secret, secret.substr(1), false},
      {"longer", secret, secret + "0", false},
      {"empty secret and empty header", "", "", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(bridge_secret_matches(row.secret, row.presented), row.matches) << row.name;
  }
}

}  // namespace
}  // namespace vesperly
