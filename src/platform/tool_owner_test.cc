#include "platform/tool_owner.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vesperly {
namespace {

// A `sleep` whose environment names `owner`, as a tool of that owner's would.
pid_t start_marked_sleep(const std::string& owner) {
  std::string entry(kToolOwnerVariable);
  entry.append("=").append(owner);
  char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
  char* envp[] = {entry.data(), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, envp), 0);
  return pid;
}

// A pid that ran and is gone, with the name it had.
std::string owner_that_ended() {
  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  std::string name = process_owner_name(child).value_or("");
  ::kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return name;
}

// True when `pid` was ended by SIGKILL within half a second (the signal is sent before
// end_orphaned_tools returns); a live one is killed and reaped.
bool ended_by_sigkill(pid_t pid) {
  for (int i = 0; i < 50; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    usleep(10'000);
  }
  ::kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

TEST(ToolOwner, a_process_is_named_by_pid_and_start_time_while_it_runs) {
  const auto self = process_owner_name(getpid());
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(self->rfind(std::to_string(getpid()) + ":", 0), 0u);
  EXPECT_EQ(process_owner_name(getpid()), self);
  const std::string gone = owner_that_ended();
  ASSERT_FALSE(gone.empty());
  EXPECT_EQ(process_owner_name(std::stoi(gone.substr(0, gone.find(':')))), std::nullopt);
}

TEST(ToolOwner, only_processes_whose_owner_no_longer_runs_are_ended) {
  const std::string self = process_owner_name(getpid()).value();
  // This test's own pid with a start time it never had.
  std::string reused_pid = std::to_string(getpid());
  reused_pid.append(":1");
  struct Case {
    const char* name;
    std::string owner;
    bool ended;
  };
  std::vector<Case> cases;
  cases.push_back({"owner gone", owner_that_ended(), true});
  cases.push_back({"owner running", self, false});
  cases.push_back({"owner's pid now another process", reused_pid, true});
  cases.push_back({"no owner in the name", "not-a-pid", false});
  std::vector<pid_t> pids;
  for (const Case& c : cases) pids.push_back(start_marked_sleep(c.owner));
  end_orphaned_tools();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(ended_by_sigkill(pids[i]), cases[i].ended);
  }
}

}  // namespace
}  // namespace vesperly
