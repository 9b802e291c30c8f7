#include "shell/page_invoke.h"

#include <gtest/gtest.h>

#include "shell/generated_context.h"

namespace vesperly {
namespace {

class PageInvokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router.register_shell_command("plugin:updater|check", [this](ShellInvokeCall call,
                                                                 ShellInvokeReply reply) {
      shell_calls.push_back(call.name + "@" + call.window_label);
      reply(std::string("null"));
    });
  }
  Result<std::string> send(const std::string& message, const std::string& label = "main",
                           bool local = true) {
    Result<std::string> answer = Error{"no reply"};
    int replies = 0;
    router.handle(message, label, local, [&](Result<std::string> r) {
      ++replies;
      answer = std::move(r);
    });
    EXPECT_EQ(replies, 1);
    return answer;
  }

  std::vector<ShellInvokeCall> program_calls;
  std::vector<std::string> shell_calls;
  PageInvokeRouter router{
      std::make_shared<const GeneratedContext>(build_generated_context(nullptr)),
      [this](ShellInvokeCall call, ShellInvokeReply reply) {
        program_calls.push_back(call);
        reply(std::string("{\"answered\":true}"));
      }};
};

TEST_F(PageInvokeTest, program_commands_get_the_name_args_and_calling_window) {
  auto reply = send(R"({"cmd":"get_projection_state","args":{"b":1,"a":"x"}})", "agent-status");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply, "{\"answered\":true}");
  ASSERT_EQ(program_calls.size(), 1u);
  EXPECT_EQ(program_calls[0].name, "get_projection_state");
  EXPECT_EQ(program_calls[0].args_json, R"({"a":"x","b":1})");
  EXPECT_EQ(program_calls[0].window_label, "agent-status");
  ASSERT_TRUE(send(R"({"cmd":"open_main_window"})").ok());
  EXPECT_EQ(program_calls[1].args_json, "{}");
}

TEST_F(PageInvokeTest, shell_commands_pass_the_grant_check_first) {
  ASSERT_TRUE(send(R"({"cmd":"plugin:updater|check","args":{}})", "agent-status").ok());
  EXPECT_EQ(shell_calls, (std::vector<std::string>{"plugin:updater|check@agent-status"}));
  auto refused = send(R"({"cmd":"plugin:window|set_size","args":{}})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "plugin:window|set_size not allowed on window main");
  auto unknown_window = send(R"({"cmd":"plugin:updater|check"})", "popup");
  EXPECT_FALSE(unknown_window.ok());
  EXPECT_TRUE(program_calls.empty());
}

TEST_F(PageInvokeTest, pages_the_program_does_not_serve_are_refused) {
  auto reply = send(R"({"cmd":"get_auth_token"})", "main", false);
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(program_calls.empty());
}

TEST_F(PageInvokeTest, malformed_messages_are_answered_with_an_error) {
  for (const char* message : {"", "[]", R"({"args":{}})", R"({"cmd":1})",
                              R"({"cmd":"x","args":[1]})"}) {
    EXPECT_FALSE(send(message).ok()) << message;
  }
  EXPECT_TRUE(program_calls.empty());
}

TEST(PageInvokeWithoutProgram, names_outside_the_shell_are_not_found) {
  PageInvokeRouter router{std::make_shared<const GeneratedContext>(build_generated_context(nullptr)),
                          nullptr};
  Result<std::string> answer = Error{"no reply"};
  router.handle(R"({"cmd":"Init_database"})", "main", true,
                [&](Result<std::string> r) { answer = std::move(r); });
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Command Init_database not found");
}

TEST(PageReplyEnvelope, wraps_values_and_errors) {
  EXPECT_EQ(page_reply_envelope(std::string("[1]")), R"({"ok":[1]})");
  EXPECT_EQ(page_reply_envelope(Error{"bad \"x\""}), R"({"error":"bad \"x\""})");
}

}  // namespace
}  // namespace vesperly
