#include "platform/command_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_home.h"

namespace vesperly {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> sh(const std::string& script) { return {"-c", script}; }

std::set<std::string> open_descriptors() {
  std::set<std::string> names;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) names.insert(entry->d_name);
  closedir(dir);
  return names;
}

struct StdoutCase {
  const char* name;
  std::string script;
  std::optional<std::string> expected;
};

void PrintTo(const StdoutCase& c, std::ostream* os) { *os << c.name; }

class RunCommandStdout : public ::testing::TestWithParam<StdoutCase> {};

TEST_P(RunCommandStdout, gives_the_trimmed_answer_or_nothing) {
  EXPECT_EQ(run_command_stdout("sh", sh(GetParam().script)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RunCommandStdout,
    ::testing::Values(StdoutCase{"trailing_line_break_removed", "echo hello", "hello"},
                      StdoutCase{"only_a_line_break", "echo", std::nullopt},
                      StdoutCase{"nothing_printed", "true", std::nullopt},
                      StdoutCase{"answer_with_failing_status", "echo yes; exit 1", std::nullopt},
                      StdoutCase{"killed_by_a_signal", "echo yes; kill -9 $$", std::nullopt},
                      StdoutCase{"inner_white_space_kept", "printf '  two words\\n\\tand more \\n'",
                                 "two words\n\tand more"},
                      // U+00A0 and U+3000 are Unicode white space, trimmed like blanks.
                      StdoutCase{"unicode_white_space_trimmed",
                                 "printf '\\302\\240caf\\303\\251\\343\\200\\200'", "caf\xc3\xa9"},
                      // One bad byte in one line (a window title) leaves the rest of the answer readable.
                      StdoutCase{"invalid_utf8_replaced_per_line",
                                 "printf 'ok\\377\\nnext\\n'", "ok\xef\xbf\xbd\nnext"},
                      StdoutCase{"error_output_ignored", "echo answer; echo noise >&2", "answer"},
                      // More than any pipe holds: a tool must never wait on its error output.
                      StdoutCase{"much_error_output_ignored",
                                 "head -c 1000000 /dev/zero >&2; echo answer", "answer"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunCommandStdoutTest, a_tool_that_cannot_be_started_gives_nothing) {
  EXPECT_EQ(run_command_stdout("vesperly-no-such-tool", {}), std::nullopt);
}

TEST(RunCommandStdoutTest, output_past_the_cap_is_no_answer) {
  EXPECT_EQ(run_command_stdout("sh", sh("head -c 5000000 /dev/zero | tr '\\0' a")), std::nullopt);
}

// Puts a folder first on PATH for one test and restores the old value after it.
class PathFirst {
 public:
  explicit PathFirst(const std::string& folder) {
    const char* old = getenv("PATH");
    if (old != nullptr) saved_ = old;
    setenv("PATH", (folder + ":" + saved_.value_or("")).c_str(), 1);
  }
  ~PathFirst() {
    if (saved_) {
      setenv("PATH", saved_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(RunCommandStdoutTest, finds_tools_by_name_on_the_search_path_in_order) {
  test::TempHome home;
  home.write_file("bin/vesperly-probe-tool", "#!/bin/sh\necho \"probe $1\"\n");
  home.write_file("bin/printf", "#!/bin/sh\necho shadowed\n");
  for (const char* tool : {"vesperly-probe-tool", "printf"}) {
    ASSERT_EQ(chmod((home.home() / "bin" / tool).c_str(), 0755), 0);
  }
  PathFirst path((home.home() / "bin").string());
  EXPECT_EQ(run_command_stdout("vesperly-probe-tool", {"answer"}), "probe answer");
  // The first folder on PATH wins, as a shell would choose.
  EXPECT_EQ(run_command_stdout("printf", {"real"}), "shadowed");
  // A path with a slash is taken as it is.
  EXPECT_EQ(run_command_stdout("/usr/bin/printf", {"real"}), "real");
}

TEST(RunCommandStdoutTest, a_file_on_the_search_path_that_cannot_be_executed_is_passed_over) {
  test::TempHome home;
  home.write_file("first/vesperly-probe-tool", "#!/bin/sh\necho first\n");
  home.write_file("second/vesperly-probe-tool", "#!/bin/sh\necho second\n");
  ASSERT_EQ(chmod((home.home() / "first" / "vesperly-probe-tool").c_str(), 0644), 0);
  ASSERT_EQ(chmod((home.home() / "second" / "vesperly-probe-tool").c_str(), 0755), 0);
  PathFirst second((home.home() / "second").string());
  PathFirst first((home.home() / "first").string());
  EXPECT_EQ(run_command_stdout("vesperly-probe-tool", {}), "second");

  // Found only where it may not be executed: the start fails with that reason, not "not found".
  home.write_file("only/vesperly-denied-tool", "#!/bin/sh\necho never\n");
  ASSERT_EQ(chmod((home.home() / "only" / "vesperly-denied-tool").c_str(), 0644), 0);
  PathFirst only((home.home() / "only").string());
  auto out = run_command("vesperly-denied-tool", {});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "Permission denied");
}

TEST(RunCommandTest, start_failure_is_the_system_error_text) {
  auto out = run_command("vesperly-no-such-tool", {"x"});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "No such file or directory");
}

TEST(RunCommandTest, reports_exit_code_and_both_streams) {
  auto out = run_command("sh", sh("printf out; printf err >&2; exit 44"));
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->exit_code, 44);
  EXPECT_FALSE(out->term_signal.has_value());
  EXPECT_EQ(out->stdout_text, "out");
  EXPECT_EQ(out->stderr_text, "err");
  EXPECT_FALSE(out->timed_out);
  EXPECT_FALSE(out->succeeded());
}

TEST(RunCommandTest, a_signal_is_not_an_exit_code) {
  auto out = run_command("sh", sh("kill -TERM $$"));
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->exit_code, -1);
  EXPECT_EQ(out->term_signal, SIGTERM);
}

TEST(RunCommandTest, arguments_reach_the_tool_verbatim_without_a_shell) {
  const std::string tricky = "$(echo injected); rm -rf / `id` 'q' \"dq\" *";
  auto out = run_command("printf", {"%s|%s", tricky, ""});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->stdout_text, tricky + "|");
}

TEST(RunCommandTest, standard_input_is_empty_unless_given) {
  auto empty = run_command("cat", {});
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->exit_code, 0);
  EXPECT_EQ(empty->stdout_text, "");

  CommandOptions options;
  options.stdin_text = std::string("line one\nline two\n");
  auto fed = run_command("cat", {}, options);
  ASSERT_TRUE(fed.ok()) << fed.error();
  EXPECT_EQ(fed->stdout_text, "line one\nline two\n");
}

TEST(RunCommandTest, large_input_round_trips_while_output_is_read) {
  // More than any pipe buffer in both directions at once: the runner must write and read in
  // turn or the two would block each other.
  CommandOptions options;
  options.stdin_text = std::string(3 * 1024 * 1024, 'x');
  auto out = run_command("cat", {}, options);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->exit_code, 0);
  EXPECT_EQ(out->stdout_text.size(), options.stdin_text->size());
}

TEST(RunCommandTest, a_tool_that_does_not_read_its_input_leaves_the_caller_running) {
  // The tool exits without reading; writing the rest fails with a broken pipe, which must not
  // raise SIGPIPE in this process (that would end the test program).
  CommandOptions options;
  options.stdin_text = std::string(8 * 1024 * 1024, 'y');
  auto out = run_command("sh", sh("exit 3"), options);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->exit_code, 3);
}

TEST(RunCommandTest, output_is_capped_per_stream_and_the_tool_still_finishes) {
  CommandOptions options;
  options.max_output = 1000;
  auto out = run_command("sh", sh("head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2; exit 0"),
                         options);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->exit_code, 0);
  EXPECT_EQ(out->stdout_text.size(), 1000u);
  EXPECT_EQ(out->stderr_text.size(), 1000u);
  EXPECT_TRUE(out->stdout_truncated);
  EXPECT_TRUE(out->stderr_truncated);
}

// Reads the state letter of a process, nothing once it is gone.
std::optional<char> process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
  return text[close + 2];
}

// SIGKILL is delivered asynchronously; wait (bounded) until the process is gone or a zombie.
bool ends(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    auto state = process_state(pid);
    if (!state || *state == 'Z' || *state == 'X') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(RunCommandTest, time_limit_kills_the_whole_process_group) {
  test::TempHome home;
  const std::string pid_file = (home.home() / "background.pid").string();
  CommandOptions options;
  options.timeout = 300ms;
  auto out =
      run_command("sh", sh("sleep 60 & echo $! > '" + pid_file + "'; echo started; wait"), options);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_TRUE(out->timed_out);
  EXPECT_EQ(out->term_signal, SIGKILL);
  EXPECT_EQ(out->exit_code, -1);
  EXPECT_EQ(out->stdout_text, "started\n");
  EXPECT_FALSE(out->succeeded());

  pid_t background = std::stoi(home.read_file("background.pid"));
  EXPECT_TRUE(ends(background));
}

TEST(RunCommandTest, a_descendant_holding_the_output_open_cannot_hold_the_caller) {
  CommandOptions options;
  options.timeout = 300ms;
  auto out = run_command("sh", sh("sleep 60 & exit 0"), options);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_TRUE(out->timed_out);
}

// A tool that closes both of its streams before it exits: its end is still waited for, within
// the time limit, and how it ended is what the call reports.
struct ClosedStreamsCase {
  const char* name;
  std::string script;
  bool timed_out;
  int exit_code;
};

void PrintTo(const ClosedStreamsCase& c, std::ostream* os) { *os << c.name; }

class ClosedStreams : public ::testing::TestWithParam<ClosedStreamsCase> {};

TEST_P(ClosedStreams, the_exit_is_waited_for_after_the_streams_end) {
  CommandOptions options;
  options.timeout = 1500ms;
  auto out = run_command("sh", sh(GetParam().script), options);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->timed_out, GetParam().timed_out);
  EXPECT_EQ(out->exit_code, GetParam().exit_code);
  EXPECT_EQ(out->stdout_text, "before\n");
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ClosedStreams,
    ::testing::Values(
        ClosedStreamsCase{"exits_later_with_its_code",
                          "echo before; exec >&- 2>&-; sleep 0.3; exit 3", false, 3},
        ClosedStreamsCase{"stays_past_the_limit", "echo before; exec >&- 2>&-; sleep 60", true,
                          -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunCommandTest, the_tool_sees_only_the_standard_descriptors) {
  // A descriptor opened without close-on-exec elsewhere in the process must not leak into tools.
  int leaky = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  std::string numbers;
  for (int fd = 3; fd <= std::max(leaky, 64); ++fd) numbers += " " + std::to_string(fd);
  // The shell tests its own descriptor table (test is built in, so nothing else is opened).
  auto out = run_command("sh", sh("for n in" + numbers +
                                  "; do [ -e /proc/$$/fd/$n ] && echo $n; done; "
                                  "[ -e /proc/$$/fd/2 ] && echo standard"));
  close(leaky);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->stdout_text, "standard\n");
}

TEST(RunCommandTest, discarded_error_output_goes_to_dev_null) {
  CommandOptions discard;
  discard.discard_stderr = true;
  std::string numbers;
  for (int fd = 3; fd <= 64; ++fd) numbers += " " + std::to_string(fd);
  for (int run = 0; run < 2; ++run) {  // the first run opens the shared descriptor
    auto out = run_command("sh",
                           sh("echo noise >&2; readlink /proc/$$/fd/2; for n in" + numbers +
                              "; do [ -e /proc/$$/fd/$n ] && echo $n; done; exit 3"),
                           discard);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->stdout_text, "/dev/null\n");
    EXPECT_EQ(out->stderr_text, "");
    EXPECT_EQ(out->exit_code, 3);
  }
  // Without it both streams are read as before.
  auto kept = run_command("sh", sh("echo noise >&2"));
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept->stderr_text, "noise\n");
}

// Whether bit `signal` - 1 is set in a mask line of /proc/<pid>/status ("SigIgn:\t...").
bool mask_has(const std::string& status, const std::string& field, int signal) {
  size_t at = status.find(field + ":\t");
  if (at == std::string::npos) return true;
  const unsigned long long mask =
      std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
  return (mask >> (signal - 1)) & 1;
}

TEST(RunCommandTest, the_tool_starts_with_default_signal_handling) {
  // The caller ignores SIGPIPE and blocks SIGTERM; the tool must see neither.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old_mask);

  auto out = run_command("sh", sh("exec cat /proc/self/status"));

  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_FALSE(mask_has(out->stdout_text, "SigIgn", SIGPIPE)) << out->stdout_text;
  EXPECT_FALSE(mask_has(out->stdout_text, "SigBlk", SIGTERM)) << out->stdout_text;
}

TEST(RunCommandTest, leaves_no_descriptors_and_no_children_behind) {
  const auto before = open_descriptors();
  CommandOptions fed;
  fed.stdin_text = std::string("input");
  CommandOptions short_limit;
  short_limit.timeout = 100ms;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(run_command("sh", sh("echo x; echo y >&2")).ok());
    ASSERT_TRUE(run_command("cat", {}, fed).ok());
    ASSERT_TRUE(run_command("sleep", {"30"}, short_limit).ok());
    ASSERT_FALSE(run_command("vesperly-no-such-tool", {}).ok());
  }
  EXPECT_EQ(open_descriptors(), before);
  int status = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(RunCommandTest, runs_from_many_threads_at_once) {
  std::vector<std::thread> threads;
  std::vector<std::optional<std::string>> answers(8);
  for (size_t i = 0; i < answers.size(); ++i) {
    threads.emplace_back([&answers, i] {
      answers[i] = run_command_stdout("printf", {"%s", "answer " + std::to_string(i)});
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i], "answer " + std::to_string(i));
  }
}

// A hung tool in a pass costs one short time-out; its later calls in the same pass are not even
// started, other tools still run, and nothing outlives the budget.
TEST(ToolPassTest, a_tool_that_timed_out_is_not_started_again_in_the_pass) {
  ToolPass pass({/*per_call=*/200ms, /*budget=*/60s});
  auto hung = run_command("sh", sh("sleep 30"));
  ASSERT_TRUE(hung.ok());
  EXPECT_TRUE(hung->timed_out);
  EXPECT_FALSE(hung->skipped);

  auto again = run_command("sh", sh("echo would answer now"));
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->skipped);
  EXPECT_EQ(run_command_stdout("sh", sh("echo still not")), std::nullopt);
  EXPECT_EQ(run_command_stdout("printf", {"other tool"}), "other tool");

  // The keychain is never cut short by a capture pass.
  CommandOptions unbounded;
  unbounded.bounded_by_pass = false;
  auto outside = run_command("sh", sh("echo kept"), unbounded);
  ASSERT_TRUE(outside.ok());
  EXPECT_EQ(outside->stdout_text, "kept\n");

  EXPECT_EQ(pass.timed_out_tools(), std::vector<std::string>{"sh"});
  EXPECT_EQ(pass.skipped_calls(), 2u);
}

TEST(ToolPassTest, calls_past_the_budget_are_skipped_and_the_pass_ends_with_its_scope) {
  {
    ToolPass pass({/*per_call=*/60s, /*budget=*/300ms});
    auto slow = run_command("sh", sh("sleep 30"));
    ASSERT_TRUE(slow.ok());
    EXPECT_TRUE(slow->timed_out);  // cut at the budget, not at the per-call limit
    auto next = run_command("printf", {"x"});
    ASSERT_TRUE(next.ok());
    EXPECT_TRUE(next->skipped);
  }
  EXPECT_EQ(run_command_stdout("sh", sh("echo after the pass")), "after the pass");
}

// At shutdown every running tool goes, with whatever it started in its group.
TEST(ToolStandInTest, answers_in_place_of_the_tool_and_its_own_calls_reach_the_tool) {
  std::vector<std::string> asked;
  ToolStandIn stand_in([&](const std::string& program, const std::vector<std::string>& args)
                           -> std::optional<CommandOutput> {
    asked.push_back(program);
    if (program == "vesperly-canned-tool") {
      CommandOutput canned;
      canned.exit_code = 0;
      canned.stdout_text = "canned " + args.at(0) + "\n";
      return canned;
    }
    if (program == "relay") return run_command("/bin/echo", {"relayed"}).value();
    return std::nullopt;  // started as usual
  });
  EXPECT_EQ(run_command_stdout("vesperly-canned-tool", {"answer"}), "canned answer");
  EXPECT_EQ(run_command_stdout("relay", {}), "relayed");
  EXPECT_EQ(run_command_stdout("/bin/echo", {"real"}), "real");
  EXPECT_EQ(asked, (std::vector<std::string>{"vesperly-canned-tool", "relay", "/bin/echo"}));
  {
    // The inner stand-in answers while it lives; the outer one again after it.
    ToolStandIn inner([](const std::string&, const std::vector<std::string>&) {
      CommandOutput out;
      out.exit_code = 0;
      out.stdout_text = "inner";
      return std::optional<CommandOutput>(out);
    });
    EXPECT_EQ(run_command_stdout("vesperly-canned-tool", {"x"}), "inner");
  }
  EXPECT_EQ(run_command_stdout("vesperly-canned-tool", {"outer"}), "canned outer");
}

TEST(KillRunningToolsTest, ends_the_process_groups_of_tools_still_running) {
  std::optional<Result<CommandOutput>> outcome;
  std::thread caller([&] {
    CommandOptions options;
    options.timeout = 120s;
    outcome = run_command("sh", sh("sleep 60 & sleep 60; echo never"), options);
  });
  size_t signalled = 0;
  for (int i = 0; i < 2000 && signalled == 0; ++i) {
    std::this_thread::sleep_for(5ms);
    signalled = kill_running_tools();
  }
  caller.join();
  EXPECT_EQ(signalled, 1u);
  ASSERT_TRUE(outcome && outcome->ok());
  EXPECT_TRUE((*outcome)->timed_out);
  EXPECT_EQ((*outcome)->term_signal, SIGKILL);
  EXPECT_EQ((*outcome)->stdout_text, "");
  EXPECT_EQ(kill_running_tools(), 0u);
}

}  // namespace
}  // namespace vesperly

namespace vesperly {
namespace {

// The program is killed outright while a tool hangs: the tool must end with it. The program runs
// in a child process that adopts its orphans, so the tool's end is seen here by waiting for it.
TEST(RunCommandTest, a_hung_tool_ends_when_its_program_is_killed) {
  test::TempHome home;
  const std::string pid_file = (home.home() / "tool.pid").string();
  const pid_t observer = fork();
  ASSERT_GE(observer, 0);
  if (observer == 0) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t program = fork();
    if (program == 0) {
      CommandOptions options;
      options.timeout = 120s;
      (void)run_command("sh", sh("echo $$ > '" + pid_file + "'; exec sleep 60"), options);
      _exit(0);
    }
    pid_t tool = 0;
    for (int i = 0; i < 2000 && tool == 0; ++i) {
      std::this_thread::sleep_for(5ms);
      std::ifstream in(pid_file);
      if (!(in >> tool)) tool = 0;
    }
    if (tool == 0) _exit(2);
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    // Bounded well below the tool's own 60 s: only an end brought about by the kill counts.
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (waitpid(tool, &status, WNOHANG) == tool) {
        _exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 0 : 3);
      }
      std::this_thread::sleep_for(10ms);
    }
    kill(tool, SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(observer, &status, 0), observer);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the tool never started, 3: it ended otherwise, "
                                       "4: it outlived its program";
}

}  // namespace
}  // namespace vesperly
