// Drives the simulator through its links exactly as the product does: a child process per call,
// with MACSIM_HOME pointing at a fresh temporary folder.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/temp_home.h"

extern char** environ;

namespace vesperly::macsim {
namespace {

using nlohmann::json;
using test::TempHome;

const std::string kNotFound =
    "security: SecKeychainSearchCopyNext: The specified item could not be found in the "
    "keychain.\n";
const std::string kAlreadyExists =
    "security: SecKeychainItemCreateFromContent (<default>): The specified item already exists "
    "in the keychain.\n";

// Parameter cases print as their names, which then name the cases under ctest.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct ToolRun {
  int exit_status = -1;
  std::string out;
  std::string err;
};

// Environment changes for one child: a value to set, or none to remove the variable.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// The links' folder: VESPERLY_MACSIM_BIN, else the first PATH entry holding the simulator's
// security link (the test environment puts that folder first on PATH).
std::filesystem::path links_folder() {
  if (const char* bin = std::getenv("VESPERLY_MACSIM_BIN"); bin != nullptr && *bin != '\0') {
    return bin;
  }
  std::string path = std::getenv("PATH") == nullptr ? "" : std::getenv("PATH");
  for (size_t start = 0; start <= path.size();) {
    size_t end = std::min(path.find(':', start), path.size());
    std::filesystem::path folder = path.substr(start, end - start);
    std::error_code error;
    auto target = std::filesystem::canonical(folder / "security", error);
    if (!error && target.filename() == "vesperly-macsim") return folder;
    start = end + 1;
  }
  ADD_FAILURE() << "the simulator's links are neither in VESPERLY_MACSIM_BIN nor on PATH";
  return {};
}

std::filesystem::path tool_path(const std::string& tool) { return links_folder() / tool; }

// One spawned child whose standard streams are files in the temporary home, so no pipe can fill
// up and stall it.
class Child {
 public:
  Child(const TempHome& home, const std::filesystem::path& program,
        const std::vector<std::string>& args, const std::optional<std::string>& input,
        const EnvChanges& env = {}) {
    static int counter = 0;
    std::string stem = "run-" + std::to_string(counter++);
    in_ = home.home() / (stem + ".in");
    out_ = home.home() / (stem + ".out");
    err_ = home.home() / (stem + ".err");
    home.write_file(in_.filename(), input.value_or(""));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> env_entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string text = *entry;
      if (!env.contains(text.substr(0, text.find('=')))) env_entries.push_back(text);
    }
    for (const auto& [name, value] : env) {
      if (value) env_entries.push_back(name + "=" + *value);
    }
    std::vector<char*> envp;
    for (std::string& entry : env_entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_texts = {program.string()};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_texts) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "spawning " << program << ": " << std::strerror(rc);
    if (rc != 0) pid_ = -1;
    home_ = &home;
  }

  ToolRun wait() {
    ToolRun run;
    if (pid_ < 0) return run;
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    EXPECT_TRUE(WIFEXITED(status)) << "the tool did not exit normally";
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = home_->read_file(out_.filename());
    run.err = home_->read_file(err_.filename());
    pid_ = -1;
    return run;
  }

 private:
  const TempHome* home_ = nullptr;
  pid_t pid_ = -1;
  std::filesystem::path in_, out_, err_;
};

ToolRun run_tool(const TempHome& home, const std::string& tool,
                 const std::vector<std::string>& args,
                 const std::optional<std::string>& input = std::nullopt,
                 const EnvChanges& env = {}) {
  return Child(home, tool_path(tool), args, input, env).wait();
}

ToolRun security(const TempHome& home, const std::vector<std::string>& args) {
  return run_tool(home, "security", args);
}

ToolRun security_interactive(const TempHome& home, const std::string& input) {
  return run_tool(home, "security", {"-i"}, input);
}

// The quoting the product uses for one word of an interactive command line.
std::string quote_word(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

json keychain_items(const TempHome& home) {
  json document = json::parse(home.read_file("macsim/keychain.json"), nullptr, false);
  return document.is_object() ? document.value("items", json()) : json();
}

// --- command-line form ---------------------------------------------------------------------------

struct Step {
  std::vector<std::string> args;
  int exit_status;
  std::string out;
  std::string err;
};

TEST(SecurityCommandLine, keychain_round_trip_with_exact_outputs_and_exit_codes) {
  TempHome home;
  const std::vector<Step> steps = {
      {{"find-generic-password", "-a", "acct", "-s", "svc", "-w"}, 44, "", kNotFound},
      {{"add-generic-password", "-a", "acct", "-s", "svc", "-w", "first"}, 0, "", ""},
      {{"add-generic-password", "-a", "acct", "-s", "svc", "-w", "second"}, 45, "", kAlreadyExists},
      {{"find-generic-password", "-a", "acct", "-s", "svc", "-w"}, 0, "first\n", ""},
      // Options in any order; -U updates in place.
      {{"add-generic-password", "-w", "second", "-s", "svc", "-U", "-a", "acct"}, 0, "", ""},
      {{"find-generic-password", "-w", "-s", "svc", "-a", "acct"}, 0, "second\n", ""},
      {{"add-generic-password", "-a", "other", "-s", "svc", "-w", "other secret"}, 0, "", ""},
      // Grouped flags and attached values, as getopt reads them.
      {{"add-generic-password", "-Uw", "third", "-aacct", "-ssvc"}, 0, "", ""},
      {{"find-generic-password", "-aacct", "-ssvc", "-w"}, 0, "third\n", ""},
      {{"find-generic-password", "-a", "acct", "-s", "other-svc", "-w"}, 44, "", kNotFound},
      {{"delete-generic-password", "-a", "acct", "-s", "svc"},
       0,
       "password has been deleted.\n",
       ""},
      {{"delete-generic-password", "-a", "acct", "-s", "svc"}, 44, "", kNotFound},
      {{"find-generic-password", "-a", "acct", "-s", "svc", "-w"}, 44, "", kNotFound},
      {{"find-generic-password", "-a", "other", "-s", "svc", "-w"}, 0, "other secret\n", ""},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    ToolRun run = security(home, steps[i].args);
    EXPECT_EQ(run.exit_status, steps[i].exit_status);
    EXPECT_EQ(run.out, steps[i].out);
    EXPECT_EQ(run.err, steps[i].err);
  }
}

struct UsageCase {
  std::string name;
  std::vector<std::string> args;
  std::string first_error_line;
};

class SecurityUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(SecurityUsage, bad_command_lines_fail_with_usage_and_change_nothing) {
  TempHome home;
  ToolRun run = security(home, GetParam().args);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')), GetParam().first_error_line);
  EXPECT_NE(run.err.find("usage: "), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(home.macsim_home() / "keychain.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecurityUsage,
    ::testing::Values(UsageCase{"no_command", {}, "usage: security [-i] command [command options]"},
                      UsageCase{"unknown_command",
                                {"frob-password"},
                                "security: unknown command \"frob-password\""},
                      UsageCase{"unknown_global_option",
                                {"-z", "find-generic-password"},
                                "security: illegal option -- z"},
                      UsageCase{"unknown_option",
                                {"find-generic-password", "-x"},
                                "security: find-generic-password: illegal option -- x"},
                      UsageCase{"missing_value",
                                {"add-generic-password", "-a", "acct", "-s", "svc", "-w"},
                                "security: add-generic-password: option requires an argument -- w"},
                      UsageCase{"option_of_another_command",
                                {"delete-generic-password", "-a", "acct", "-w"},
                                "security: delete-generic-password: illegal option -- w"},
                      UsageCase{"stray_argument",
                                {"add-generic-password", "-a", "acct", "stray", "-w", "x"},
                                "security: add-generic-password: unexpected argument: stray"},
                      UsageCase{"interactive_with_a_command",
                                {"-i", "find-generic-password"},
                                "usage: security [-i] command [command options]"}));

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

INSTANTIATE_TEST_SUITE_P(
    Secrets, SecurityInteractiveSecret,
    ::testing::Values(SecretCase{"plain", "plain"}, SecretCase{"blank", "two words"},
                      SecretCase{"padded", "  padded  "}, SecretCase{"quotes", "say \"hi\""},
                      SecretCase{"trailing_backslash", "C:\\dir\\"},
                      SecretCase{"backslash_quote", "\\\""},
                      SecretCase{"backslashes_and_quotes", "\\\\\"\""},
                      SecretCase{"lone_quote", "\""}, SecretCase{"tab", "tab\there"},
                      SecretCase{"empty", ""}, SecretCase{"option_like", "-w"},
                      SecretCase{"utf8", "p\xc3\xa4ssw\xc3\xb6rd"},
                      SecretCase{"hex_passphrase", "0123456789abcdef0123456789abcdef"}));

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

INSTANTIATE_TEST_SUITE_P(
    Cases, SecurityInteractiveStatus,
    ::testing::Values(InteractiveCase{"all_succeed",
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
                      InteractiveCase{"unclosed_quote_runs_nothing",
                                      "add-generic-password -a a -s s -w \"open\n", 1, "", 0},
                      InteractiveCase{"unknown_command",
                                      "frob\nadd-generic-password -a a -s s -w x\n", 2, "", 1},
                      InteractiveCase{"blank_lines_and_no_final_line_feed",
                                      "\n  \t\nadd-generic-password -a a -s s -w x", 0, "", 1},
                      InteractiveCase{"empty_input", "", 0, "", 0}));

// --- call log ------------------------------------------------------------------------------------

struct MaskCase {
  std::string name;
  std::vector<std::string> args;
  std::optional<std::string> input;
  json logged_args;
  json logged_stdin;
};

class CallLog : public ::testing::TestWithParam<MaskCase> {};

TEST_P(CallLog, every_call_is_logged_with_secrets_masked) {
  TempHome home;
  run_tool(home, "security", GetParam().args, GetParam().input);
  auto calls = home.calls_of("security");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["tool"], "security");
  EXPECT_EQ(calls[0]["args"], GetParam().logged_args);
  EXPECT_EQ(calls[0]["stdin"], GetParam().logged_stdin);
  EXPECT_EQ(home.read_file("macsim/calls.log").find("s3cr3t"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CallLog,
    ::testing::Values(
        MaskCase{"separate_value",
                 {"add-generic-password", "-a", "a", "-s", "s", "-w", "s3cr3t"},
                 std::nullopt,
                 {"add-generic-password", "-a", "a", "-s", "s", "-w", "***"},
                 nullptr},
        MaskCase{"attached_value",
                 {"add-generic-password", "-Uws3cr3t", "-a", "a"},
                 std::nullopt,
                 {"add-generic-password", "-Uw***", "-a", "a"},
                 nullptr},
        MaskCase{"after_a_bad_option",
                 {"add-generic-password", "-x", "-w", "s3cr3t"},
                 std::nullopt,
                 {"add-generic-password", "-x", "-w", "***"},
                 nullptr},
        MaskCase{"find_has_nothing_secret",
                 {"find-generic-password", "-a", "a", "-s", "s", "-w"},
                 std::nullopt,
                 {"find-generic-password", "-a", "a", "-s", "s", "-w"},
                 nullptr},
        MaskCase{"interactive_lines",
                 {"-i"},
                 "find-generic-password -a a -w\n"
                 "add-generic-password -a \"my account\" -w \"s3cr3t with \\\" quote\" -s s\n"
                 "add-generic-password -U -w\"s3cr3t\"\n",
                 {"-i"},
                 "find-generic-password -a a -w\n"
                 "add-generic-password -a \"my account\" -w *** -s s\n"
                 "add-generic-password -U -w***\n"},
        MaskCase{"interactive_line_that_does_not_split",
                 {"-i"},
                 "add-generic-password -a a -w \"s3cr3t\nfind-generic-password -a a\n",
                 {"-i"},
                 "***\nfind-generic-password -a a\n"}));

// --- fault switches ------------------------------------------------------------------------------

struct FaultCase {
  std::string name;
  json file_faults;  // null: no faults.json
  std::optional<std::string> env_faults;
  std::string tool;
  std::vector<std::string> args;
  std::optional<std::string> input;
  int exit_status;
  std::string out;
  std::string err;
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, first_matching_fault_replaces_the_answer) {
  TempHome home;
  const FaultCase& c = GetParam();
  if (!c.file_faults.is_null()) home.set_faults(c.file_faults);
  EnvChanges env;
  if (c.env_faults) env["MACSIM_FAULTS"] = c.env_faults;
  ToolRun run = run_tool(home, c.tool, c.args, c.input, env);
  EXPECT_EQ(run.exit_status, c.exit_status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
}

const std::vector<std::string> kFind = {"find-generic-password", "-a", "acct", "-s", "svc", "-w"};

INSTANTIATE_TEST_SUITE_P(
    Cases, Faults,
    ::testing::Values(
        FaultCase{"exit_and_stderr",
                  {{"security", {{"exit", 51}, {"stderr", "security: keychain locked\n"}}}},
                  std::nullopt,
                  "security",
                  kFind,
                  std::nullopt,
                  51,
                  "",
                  "security: keychain locked\n"},
        FaultCase{"stdout_alone_exits_0",
                  {{"security", {{"stdout", "canned\n"}}}},
                  std::nullopt,
                  "security",
                  kFind,
                  std::nullopt,
                  0,
                  "canned\n",
                  ""},
        FaultCase{"stderr_alone_exits_1",
                  {{"security", {{"stderr", "boom\n"}}}},
                  std::nullopt,
                  "security",
                  kFind,
                  std::nullopt,
                  1,
                  "",
                  "boom\n"},
        FaultCase{"stdout_with_stderr_exits_1",
                  {{"security", {{"stdout", "half\n"}, {"stderr", "boom\n"}}}},
                  std::nullopt,
                  "security",
                  kFind,
                  std::nullopt,
                  1,
                  "half\n",
                  "boom\n"},
        FaultCase{"no_match_leaves_the_normal_answer",
                  {{"security", {{"match", "bridge-secret"}, {"stdout", "x"}}}},
                  std::nullopt,
                  "security",
                  kFind,
                  std::nullopt,
                  44,
                  "",
                  kNotFound},
        FaultCase{"first_matching_in_the_array_wins",
                  {{"security", json::array({{{"match", "other"}, {"stdout", "A"}},
                                             {{"match", "-s svc"}, {"stdout", "B"}},
                                             {{"stdout", "C"}}})}},
                  std::nullopt,
                  "security",
                  kFind,
                  std::nullopt,
                  0,
                  "B",
                  ""},
        FaultCase{"match_in_interactive_input",
                  {{"security", {{"match", "bridge-secret"}, {"exit", 3}, {"stderr", "denied\n"}}}},
                  std::nullopt,
                  "security",
                  {"-i"},
                  "add-generic-password -U -a bridge-secret -s svc -w \"x\"\n",
                  3,
                  "",
                  "denied\n"},
        FaultCase{"sleep_is_accepted",
                  {{"security", {{"sleep_ms", 1}, {"stdout", "late\n"}}}},
                  std::nullopt,
                  "security",
                  kFind,
                  std::nullopt,
                  0,
                  "late\n",
                  ""},
        FaultCase{"environment_consulted_first",
                  {{"security", {{"stdout", "file\n"}}}},
                  R"({"security": {"stdout": "env\n"}})",
                  "security",
                  kFind,
                  std::nullopt,
                  0,
                  "env\n",
                  ""},
        FaultCase{"environment_miss_falls_back_to_file",
                  {{"security", {{"stdout", "file\n"}}}},
                  R"({"security": {"match": "zzz", "stdout": "env\n"}})",
                  "security",
                  kFind,
                  std::nullopt,
                  0,
                  "file\n",
                  ""},
        FaultCase{"other_tools_faults_do_not_apply",
                  {{"osascript", {{"stdout", "x"}}}},
                  std::nullopt,
                  "security",
                  kFind,
                  std::nullopt,
                  44,
                  "",
                  kNotFound},
        FaultCase{"bad_fault_file_is_reported",
                  {{"security", {{"exit", "one"}}}},
                  std::nullopt,
                  "security",
                  kFind,
                  std::nullopt,
                  1,
                  "",
                  "vesperly-macsim: faults.json: security: \"exit\" must be an integer\n"}));

TEST(Faults, a_fault_replaces_the_answer_so_the_keychain_is_untouched) {
  TempHome home;
  home.set_faults({{"security", {{"match", "add-generic-password"}, {"stderr", "denied\n"}}}});
  EXPECT_EQ(security(home, {"add-generic-password", "-a", "a", "-s", "s", "-w", "x"}).exit_status,
            1);
  EXPECT_FALSE(std::filesystem::exists(home.macsim_home() / "keychain.json"));
}

struct CountCase {
  std::string name;
  json faults;
  std::vector<std::string> outputs;  // of successive calls
  json remaining;                    // faults.json afterwards
};

class FaultCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(FaultCount, counted_fault_applies_to_the_next_n_matching_calls_only) {
  TempHome home;
  home.set_faults(GetParam().faults);
  for (size_t i = 0; i < GetParam().outputs.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(security(home, kFind).out, GetParam().outputs[i]);
  }
  EXPECT_EQ(json::parse(home.read_file("macsim/faults.json")), GetParam().remaining);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultCount,
    ::testing::Values(CountCase{"single_fault_removed_at_zero",
                                {{"security", {{"count", 2}, {"stdout", "busy\n"}}},
                                 {"osascript", {{"stdout", "x"}}}},
                                {"busy\n", "busy\n", ""},
                                {{"osascript", {{"stdout", "x"}}}}},
                      CountCase{"later_faults_take_over",
                                {{"security", json::array({{{"count", 1}, {"stdout", "once\n"}},
                                                           {{"stdout", "always\n"}}})}},
                                {"once\n", "always\n", "always\n"},
                                {{"security", json::array({{{"stdout", "always\n"}}})}}},
                      CountCase{
                          "non_matching_calls_do_not_count",
                          {{"security", {{"count", 1}, {"match", "nomatch"}, {"stdout", "x"}}}},
                          {"", ""},
                          {{"security", {{"count", 1}, {"match", "nomatch"}, {"stdout", "x"}}}}}));

// --- state files ---------------------------------------------------------------------------------

class KeychainMode : public ::testing::TestWithParam<bool> {};

TEST_P(KeychainMode, keychain_file_is_0600_after_a_write) {
  TempHome home;
  bool preexisting = GetParam();
  auto path = home.macsim_home() / "keychain.json";
  if (preexisting) {
    home.write_file("macsim/keychain.json", R"({"items":[]})");
    std::filesystem::permissions(path, std::filesystem::perms(0644));
  }
  ASSERT_EQ(security(home, {"add-generic-password", "-a", "a", "-s", "s", "-w", "x"}).exit_status,
            0);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(FreshAndPreexisting, KeychainMode, ::testing::Bool());

TEST(Keychain, concurrent_adds_all_land_and_every_call_is_logged) {
  TempHome home;
  constexpr int kCalls = 16;
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < kCalls; ++i) {
    children.push_back(std::make_unique<Child>(
        home, tool_path("security"),
        std::vector<std::string>{"add-generic-password", "-a", "acct-" + std::to_string(i), "-s",
                                 "svc", "-w", "secret"},
        std::nullopt));
  }
  for (auto& child : children) EXPECT_EQ(child->wait().exit_status, 0);
  EXPECT_EQ(keychain_items(home).size(), static_cast<size_t>(kCalls));
  auto calls = home.calls();
  ASSERT_EQ(calls.size(), static_cast<size_t>(kCalls));
  for (const json& call : calls) EXPECT_EQ(call.value("tool", ""), "security");
}

// --- dispatch ------------------------------------------------------------------------------------

struct DispatchCase {
  std::string name;
  std::function<void(const TempHome&)> setup;
  std::string program;  // a name in the links' folder, or a link made in the temporary home
  EnvChanges env;
  std::string err;
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, fails_with_a_clear_message_and_exit_1) {
  TempHome home;
  if (GetParam().setup) GetParam().setup(home);
  std::filesystem::path program = home.home() / GetParam().program;
  if (!std::filesystem::exists(program)) program = tool_path(GetParam().program);
  ToolRun run = Child(home, program, {"-x"}, std::nullopt, GetParam().env).wait();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, GetParam().err);
}

void link_unknown_tool(const TempHome& home) {
  std::filesystem::create_symlink(tool_path("security"), home.home() / "frobtool");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Dispatch,
    ::testing::Values(
        DispatchCase{"tool_not_simulated",
                     link_unknown_tool,
                     "frobtool",
                     {},
                     "vesperly-macsim: frobtool: not simulated\n"},
        DispatchCase{"home_unset",
                     nullptr,
                     "security",
                     {{"MACSIM_HOME", std::nullopt}},
                     "vesperly-macsim: MACSIM_HOME is not set; point it at the simulator's state "
                     "folder\n"},
        DispatchCase{"home_empty",
                     nullptr,
                     "security",
                     {{"MACSIM_HOME", ""}},
                     "vesperly-macsim: MACSIM_HOME is not set; point it at the simulator's state "
                     "folder\n"},
        DispatchCase{"home_missing",
                     nullptr,
                     "security",
                     {{"MACSIM_HOME", "/nonexistent/macsim"}},
                     "vesperly-macsim: MACSIM_HOME is not a folder: /nonexistent/macsim\n"}));

TEST(Dispatch, unsimulated_tool_is_logged_and_answered_by_its_fault) {
  TempHome home;
  link_unknown_tool(home);
  home.set_faults({{"frobtool", {{"stdout", "stand-in\n"}}}});
  ToolRun run = Child(home, home.home() / "frobtool", {"--flag"}, std::nullopt).wait();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "stand-in\n");
  auto calls = home.calls_of("frobtool");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["args"], json::array({"--flag"}));
  EXPECT_TRUE(calls[0]["stdin"].is_null());
}

}  // namespace
}  // namespace vesperly::macsim
