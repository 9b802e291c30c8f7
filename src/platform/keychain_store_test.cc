#include "platform/keychain_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_home.h"

namespace vesperly {
namespace {

TEST(KeychainAddCommandLine, quotes_every_value_and_refuses_line_breaks) {
  EXPECT_EQ(keychain_add_command_line("acct", "svc", R"(a"b\c d)"),
            "add-generic-password -U -a \"acct\" -s \"svc\" -w \"a\\\"b\\\\c d\"\n");
  EXPECT_EQ(keychain_add_command_line("acct", "svc", ""),
            "add-generic-password -U -a \"acct\" -s \"svc\" -w \"\"\n");
  EXPECT_EQ(keychain_add_command_line("acct", "svc", "x", KeychainWrite::kAddOnly),
            "add-generic-password -a \"acct\" -s \"svc\" -w \"x\"\n");
  const std::vector<std::string> refused = {"a\nb", "a\rb", std::string("a\0b", 3)};
  for (const std::string& secret : refused) {
    EXPECT_EQ(keychain_add_command_line("acct", "svc", secret), std::nullopt);
    EXPECT_EQ(keychain_add_command_line(secret, "svc", "ok"), std::nullopt);
  }
}

TEST(KeychainStore, add_only_keeps_an_existing_item_and_says_so) {
  test::TempHome home;
  ASSERT_EQ(keychain_store_generic_password("acct", "svc", "first"), std::nullopt);
  auto second = keychain_store_generic_password("acct", "svc", "second", KeychainWrite::kAddOnly);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->kind, KeychainStoreFailure::Kind::kAlreadyExists);
  auto found = run_command_stdout("security", {"find-generic-password", "-a", "acct", "-s", "svc",
                                               "-w"});
  EXPECT_EQ(found, "first");
}

}  // namespace
}  // namespace vesperly
