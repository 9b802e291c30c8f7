#include "commands/dispatch.h"

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "commands/invoke.h"
#include "commands/system_services.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

Result<std::string> call(const AppHandle& app, std::string name, std::string args = "{}",
                         std::string window = "main") {
  return invoke_command_and_wait(app,
                                 InvokeCall{std::move(name), std::move(args), std::move(window)});
}

std::string dispatch_outcome(const Result<std::string>& r) {
  return r.ok() ? r.value() : "error: " + r.error();
}

TEST(CommandTable, holds_62_sorted_names_each_with_a_handler) {
  std::set<std::string_view> names;
  int inline_count = 0, blocking = 0, async = 0;
  size_t shortest = 100, longest = 0;
  for (const CommandEntry& entry : command_table()) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    EXPECT_NE(find_command_handler(entry.name), nullptr) << entry.name;
    EXPECT_EQ(find_command(entry.name), &entry);
    shortest = std::min(shortest, entry.name.size());
    longest = std::max(longest, entry.name.size());
    inline_count += entry.mode == CommandMode::kInline;
    blocking += entry.mode == CommandMode::kBlocking;
    async += entry.mode == CommandMode::kAsync;
  }
  EXPECT_EQ(names.size(), 62u);
  EXPECT_EQ(inline_count, 9);
  EXPECT_EQ(blocking, 52);
  EXPECT_EQ(async, 1);
  EXPECT_EQ(shortest, kShortestCommandName);
  EXPECT_EQ(longest, kLongestCommandName);
  // Every handler belongs to a name of the table.
  for (auto group :
       {runtime_command_handlers(), window_command_handlers(), capture_command_handlers(),
        block_command_handlers(), sync_command_handlers(), rule_command_handlers(),
        destination_command_handlers()}) {
    for (const CommandHandler& handler : group) {
      EXPECT_NE(find_command(handler.name), nullptr) << handler.name;
    }
  }
}

class Dispatch : public ::testing::Test {
 protected:
  test::TempHome home_;
  AppHandle app_;
  // The commands start runtime threads; they end with the test, before its home is removed.
  RuntimeStopGuard stop_app_{app_};
};

TEST_F(Dispatch, only_the_exact_bytes_of_a_name_run_it) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"log_merg", "error: Command log_merg not found"},
      {"sync_local_learned_mapping_rulesx",
       "error: Command sync_local_learned_mapping_rulesx not found"},
      {"Init_database", "error: Command Init_database not found"},
      {"init_database ", "error: Command init_database  not found"},
      {" init_database", "error: Command  init_database not found"},
      {"init\"data\tbase", "error: Command init\"data\tbase not found"},
      {"init_database", "true"},
  };
  for (const Case& c : cases) EXPECT_EQ(dispatch_outcome(call(app_, c.name)), c.expected) << c.name;
}

TEST_F(Dispatch, argument_errors_answer_before_any_body) {
  EXPECT_EQ(dispatch_outcome(call(app_, "set_launch_at_login", "{}")),
            "error: invalid args `enabled` for command `set_launch_at_login`: command "
            "set_launch_at_login missing required key enabled");
  // A text that is no JSON is a byte payload: fatal for a command with arguments, ignored by
  // one without.
  EXPECT_EQ(dispatch_outcome(call(app_, "set_launch_at_login", "\x01raw")),
            "error: invalid args `enabled` for command `set_launch_at_login`: command "
            "set_launch_at_login expected a value for key enabled but the IPC call used a bytes "
            "payload");
  EXPECT_EQ(dispatch_outcome(call(app_, "get_window_label", "\x01raw", "agent-status")), "\"agent-status\"");
  // The first of several missing keys is the one reported.
  EXPECT_EQ(dispatch_outcome(call(app_, "record_evidence", R"({"destinationKey":"d"})")),
            "error: invalid args `contextKey` for command `record_evidence`: command "
            "record_evidence missing required key contextKey");
  // The insights' argument is refused before the store or the body is reached.
  EXPECT_EQ(dispatch_outcome(call(app_, "get_local_weekly_insights", R"({"args":{"days":"7"}})")),
            "error: invalid args `args` for command `get_local_weekly_insights`: invalid type: "
            "string \"7\", expected i64");
  EXPECT_FALSE(std::filesystem::exists(home_.app_data_dir()));
}

TEST_F(Dispatch, a_throwing_body_fails_its_own_call_only) {
  static std::promise<void> release;
  static std::shared_future<void> released = release.get_future().share();
  constexpr CommandHandler kThrows{
      "test_throws", [](const CommandContext&, const CommandArgs&) -> Result<CommandBody> {
        return CommandBody(
            []() -> Result<std::string> { throw std::runtime_error("disk on fire"); });
      }};
  constexpr CommandHandler kWaits{
      "test_waits", [](const CommandContext&, const CommandArgs&) -> Result<CommandBody> {
        return CommandBody([]() -> Result<std::string> {
          released.wait();
          return std::string("\"done\"");
        });
      }};
  constexpr CommandHandler kHourFormat{
      "test_hour",
      [](const CommandContext&, const CommandArgs&) -> Result<CommandBody> {
        return CommandBody([]() -> Result<std::string> { throw std::runtime_error("x"); });
      },
      "\"unknown\""};

  std::promise<Result<std::string>> waiting, thrown, hour;
  run_command(app_, CommandMode::kBlocking, kWaits,
              CommandCall{"test_waits", CommandPayload::of({}), "main"},
              [&](Result<std::string> r) { waiting.set_value(std::move(r)); });
  run_command(app_, CommandMode::kBlocking, kThrows,
              CommandCall{"test_throws", CommandPayload::of({}), "main"},
              [&](Result<std::string> r) { thrown.set_value(std::move(r)); });
  run_command(app_, CommandMode::kBlocking, kHourFormat,
              CommandCall{"test_hour", CommandPayload::of({}), "main"},
              [&](Result<std::string> r) { hour.set_value(std::move(r)); });
  // The throwing call is answered while the other is still running.
  EXPECT_EQ(dispatch_outcome(thrown.get_future().get()), "error: spawn_blocking: disk on fire");
  EXPECT_EQ(dispatch_outcome(hour.get_future().get()), "\"unknown\"");
  release.set_value();
  EXPECT_EQ(dispatch_outcome(waiting.get_future().get()), "\"done\"");
}

// Command bodies run on workers the runtime owns: its stop waits for a body that is running
// (within its bounded wait) and answers a later call instead of starting it.
TEST_F(Dispatch, the_runtime_stop_joins_a_running_worker_and_refuses_later_calls) {
  static std::atomic<bool> finished{false};
  static std::promise<void> entered;
  constexpr CommandHandler kSlow{
      "test_slow", [](const CommandContext&, const CommandArgs&) -> Result<CommandBody> {
        return CommandBody([]() -> Result<std::string> {
          entered.set_value();
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          finished = true;
          return std::string("\"slow\"");
        });
      }};
  std::promise<Result<std::string>> slow, late;
  run_command(app_, CommandMode::kBlocking, kSlow,
              CommandCall{"test_slow", CommandPayload::of({}), "main"},
              [&](Result<std::string> r) { slow.set_value(std::move(r)); });
  entered.get_future().wait();
  app_.stop();
  EXPECT_TRUE(finished.load()) << "the stop returned while the body was still running";
  EXPECT_EQ(dispatch_outcome(slow.get_future().get()), "\"slow\"");

  run_command(app_, CommandMode::kBlocking, kSlow,
              CommandCall{"test_slow", CommandPayload::of({}), "main"},
              [&](Result<std::string> r) { late.set_value(std::move(r)); });
  EXPECT_EQ(dispatch_outcome(late.get_future().get()), "error: spawn_blocking: runtime is stopping");
}

TEST_F(Dispatch, shell_commands_take_only_names_outside_the_table) {
  register_shell_command(app_, "plugin:updater|check", [](InvokeCall c, InvokeReply reply) {
    reply(std::string("\"shell saw ") + c.window_label + "\"");
  });
  register_shell_command(app_, "get_window_label", [](InvokeCall, InvokeReply reply) {
    reply(std::string("\"taken over\""));
  });
  EXPECT_EQ(dispatch_outcome(call(app_, "plugin:updater|check", "{}", "main")), "\"shell saw main\"");
  EXPECT_EQ(dispatch_outcome(call(app_, "get_window_label", "{}", "main")), "\"main\"");
  EXPECT_EQ(dispatch_outcome(call(app_, "plugin:updater|Check")),
            "error: Command plugin:updater|Check not found");
}

TEST_F(Dispatch, an_unbuilt_body_answers_not_built_after_its_arguments) {
  EXPECT_EQ(dispatch_outcome(call(app_, "native_http_json", R"({"request":{"method":"GET"}})")),
            "error: invalid args `request` for command `native_http_json`: missing field `url`");
}

TEST_F(Dispatch, view_commands_answer_from_the_store_and_the_projection) {
  // A fresh home: nothing tracked, the projection not yet built.
  EXPECT_EQ(dispatch_outcome(call(app_, "get_projection_state")),
            R"({"todayActiveMinutes":0.0,"todayFocusMinutes":0.0,"todayMeetingMinutes":0.0,)"
            R"("todayContextSwitches":0,"todayLongestBlockMinutes":0.0,"todayLongestBlockApp":"",)"
            R"("todayWorkflowMix":{},"todayTopWorkspaces":[],"todayBlocksCount":0,)"
            R"("lastUpdatedRevision":0,"projectionVersion":0,"today":""})");
  ASSERT_EQ(dispatch_outcome(call(app_, "init_database")), "true");
  const std::string insights =
      dispatch_outcome(call(app_, "get_local_weekly_insights", R"({"args":{"days":0}})"));
  EXPECT_EQ(insights.rfind("{\"today\":{\"trackedMinutes\":0,", 0), 0u) << insights;
  // Nothing stored: no trend days, and the scores still answer.
  auto parsed = nlohmann::json::parse(insights);
  EXPECT_TRUE(parsed["trend"].empty());
  EXPECT_EQ(parsed["focusQuality"]["trend"], "flat");
  const std::string health = dispatch_outcome(call(app_, "get_runtime_health"));
  EXPECT_EQ(health.rfind("{\"runtimeState\":", 0), 0u) << health;
  const std::string diagnostics = dispatch_outcome(call(app_, "get_diagnostics_snapshot"));
  EXPECT_EQ(diagnostics.rfind("{\"runtime\":", 0), 0u) << diagnostics;
}

// Records what the commands asked and answers what the test set.
class FakeSystemServices : public SystemServices {
 public:
  std::vector<std::string> seen;
  Result<bool> set_launch_at_login(bool enabled) override {
    seen.push_back(enabled ? "login on" : "login off");
    return enabled;
  }
  Result<bool> get_launch_at_login() override { return Error{"HOME not set"}; }
  Result<std::string> save_text_to_desktop(const SaveDesktopTextInput& input) override {
    seen.push_back("save " + input.file_name + " " + input.content);
    return std::string("/Users/a \"b\"/Desktop/x.csv");
  }
  Result<bool> open_system_permission_settings(std::string_view target) override {
    seen.push_back("settings " + std::string(target));
    return true;
  }
  Result<bool> open_external_url(std::string_view url) override {
    seen.push_back("url " + std::string(url));
    return Error{"open_external_url: blocked disallowed URL scheme in 'file:///'"};
  }
  std::string detect_hour_format() override { return "24h"; }
};

TEST_F(Dispatch, system_commands_reach_the_installed_services) {
  struct Case {
    const char* name;
    const char* args;
    const char* expected;
  };
  const Case without[] = {
      {"set_launch_at_login", R"({"enabled":true})",
       "error: shell not available: set_launch_at_login"},
      {"open_external_url", R"({"url":"https://a"})",
       "error: shell not available: open_external_url"},
      {"detect_hour_format", "{}", "\"unknown\""},
  };
  for (const Case& c : without) EXPECT_EQ(dispatch_outcome(call(app_, c.name, c.args)), c.expected) << c.name;

  auto fake = std::make_shared<FakeSystemServices>();
  install_system_services(app_, fake);
  const Case with[] = {
      {"set_launch_at_login", R"({"enabled":false})", "false"},
      {"get_launch_at_login", "{}", "error: HOME not set"},
      {"save_text_to_desktop", R"({"input":{"fileName":"day","content":"a,b"}})",
       R"("/Users/a \"b\"/Desktop/x.csv")"},
      {"open_system_permission_settings", R"({"target":"accessibility"})", "true"},
      {"open_external_url", R"({"url":"file:///"})",
       "error: open_external_url: blocked disallowed URL scheme in 'file:///'"},
      {"detect_hour_format", "{}", "\"24h\""},
      // Refused arguments never reach the services.
      {"save_text_to_desktop", R"({"input":{"fileName":"day"}})",
       "error: invalid args `input` for command `save_text_to_desktop`: missing field `content`"},
  };
  for (const Case& c : with) EXPECT_EQ(dispatch_outcome(call(app_, c.name, c.args)), c.expected) << c.name;
  EXPECT_EQ(fake->seen, (std::vector<std::string>{"login off", "save day a,b",
                                                  "settings accessibility", "url file:///"}));
}

}  // namespace
}  // namespace vesperly
