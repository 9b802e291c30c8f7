#include "platform/keychain_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesperly {
namespace {

TEST(KeychainAddCommandLine, quotes_every_value_and_refuses_line_breaks) {
  EXPECT_EQ(keychain_add_command_line("acct", "svc", R"(a"b\c d)"),
            "add-generic-password -U -a \"acct\" -s \"svc\" -w \"a\\\"b\\\\c d\"\n");
  EXPECT_EQ(keychain_add_command_line("acct", "svc", ""),
            "add-generic-password -U -a \"acct\" -s \"svc\" -w \"\"\n");
  const std::vector<std::string> refused = {"a\nb", "a\rb", std::string("a\0b", 3)};
  for (const std::string& secret : refused) {
    EXPECT_EQ(keychain_add_command_line("acct", "svc", secret), std::nullopt);
    EXPECT_EQ(keychain_add_command_line(secret, "svc", "ok"), std::nullopt);
  }
}

}  // namespace
}  // namespace vesperly
