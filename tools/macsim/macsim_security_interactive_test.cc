// The simulator's security tool in its interactive form (-i): secrets quoted as the product quotes
// them, and the exit status of a script of lines.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "macsim_test_support.h"
#include "testing/temp_home.h"

namespace vesperly::macsim {
namespace {

using macsim::PrintTo;  // found by the printer through the cases' own namespace
using nlohmann::json;
using test::TempHome;

// --- interactive form ----------------------------------------------------------------------------

struct SecretCase {
  std::string name;
  std::string secret;
};

class SecurityInteractiveSecret : public ::testing::TestWithParam<SecretCase> {};

TEST_P(SecurityInteractiveSecret, quoted_secret_is_stored_byte_for_byte_and_masked_in_the_log) {
  TempHome home;
  const std::string& secret = GetParam().secret;
  ToolRun stored = security_interactive(
      home, "add-generic-password -U -a acct -s svc -w " + quote_word(secret) + "\n");
  EXPECT_EQ(stored.exit_status, 0) << stored.err;
  EXPECT_EQ(stored.err, "");

  ToolRun found = security(home, {"find-generic-password", "-a", "acct", "-s", "svc", "-w"});
  EXPECT_EQ(found.exit_status, 0);
  EXPECT_EQ(found.out, secret + "\n");
  ASSERT_EQ(keychain_items(home).size(), 1u);
  EXPECT_EQ(keychain_items(home)[0]["secret"], secret);

  auto calls = home.calls_of("security");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["args"], json::array({"-i"}));
  EXPECT_EQ(calls[0]["stdin"], "add-generic-password -U -a acct -s svc -w ***\n");
}

const SecretCase kSecurityInteractiveSecretCases[] = {
    SecretCase{"plain", "plain"},
    SecretCase{"blank", "two words"},
    SecretCase{"padded", "  padded  "},
    SecretCase{"quotes", "say \"hi\""},
    SecretCase{"trailing_backslash", "C:\\dir\\"},
    SecretCase{"backslash_quote", "\\\""},
    SecretCase{"backslashes_and_quotes", "\\\\\"\""},
    SecretCase{"lone_quote", "\""},
    SecretCase{"tab", "tab\there"},
    SecretCase{"empty", ""},
    SecretCase{"option_like", "-w"},
    SecretCase{"utf8", "p\xc3\xa4ssw\xc3\xb6rd"},
    SecretCase{"hex_passphrase", "0123456789abcdef0123456789abcdef"}};

INSTANTIATE_TEST_SUITE_P(Secrets, SecurityInteractiveSecret,
                         ::testing::ValuesIn(kSecurityInteractiveSecretCases));

struct InteractiveCase {
  std::string name;
  std::string input;
  int exit_status;
  std::string out;
  size_t items_after;
};

class SecurityInteractiveStatus : public ::testing::TestWithParam<InteractiveCase> {};

TEST_P(SecurityInteractiveStatus, status_is_that_of_the_last_failing_line) {
  TempHome home;
  ToolRun run = security_interactive(home, GetParam().input);
  EXPECT_EQ(run.exit_status, GetParam().exit_status) << run.err;
  EXPECT_EQ(run.out, GetParam().out);
  EXPECT_EQ(keychain_items(home).size(), GetParam().items_after);
}

const InteractiveCase kSecurityInteractiveStatusCases[] = {
    InteractiveCase{"all_succeed",
                    "add-generic-password -a a -s s -w one\n"
                    "find-generic-password -a a -s s -w\n",
                    0, "one\n", 1},
    InteractiveCase{"early_failure_counts",
                    "find-generic-password -a a -s s -w\n"
                    "add-generic-password -a a -s s -w one\n",
                    44, "", 1},
    InteractiveCase{"latest_failure_wins",
                    "find-generic-password -a a -s s -w\n"
                    "add-generic-password -a a -s s -w one\n"
                    "add-generic-password -a a -s s -w two\n"
                    "find-generic-password -a a -s s -w\n",
                    45, "one\n", 1},
    InteractiveCase{"unclosed_quote_runs_nothing", "add-generic-password -a a -s s -w \"open\n", 1,
                    "", 0},
    InteractiveCase{"unknown_command", "frob\nadd-generic-password -a a -s s -w x\n", 2, "", 1},
    InteractiveCase{"blank_lines_and_no_final_line_feed",
                    "\n  \t\nadd-generic-password -a a -s s -w x", 0, "", 1},
    InteractiveCase{"empty_input", "", 0, "", 0}};

INSTANTIATE_TEST_SUITE_P(Cases, SecurityInteractiveStatus,
                         ::testing::ValuesIn(kSecurityInteractiveStatusCases));

}  // namespace
}  // namespace vesperly::macsim
