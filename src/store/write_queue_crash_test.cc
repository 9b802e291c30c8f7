// A process that has seen flush_write_queue return and is then killed outright loses none of the
// blocks queued before the flush, and leaves a store that passes its integrity check.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "store/database.h"
#include "testing/temp_home.h"
#include "platform/own_program.h"

namespace vesperly {
namespace {

constexpr int kBlocks = 300;

// Starts the child with its standard output on a pipe; returns its pid and the read end.
std::pair<pid_t, FILE*> spawn_child() {
  const std::string child = beside_own_program(VESPERLY_CRASH_CHILD).string();
  const std::string count = std::to_string(kBlocks);
  int fds[2];
  if (pipe(fds) != 0) return {-1, nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(child.c_str(), child.c_str(), count.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  return {pid, fdopen(fds[0], "r")};
}

TEST(WriteQueueCrashTest, blocks_flushed_before_a_kill_survive_and_the_store_is_intact) {
  test::TempHome home;
  auto [pid, out] = spawn_child();
  ASSERT_GT(pid, 0);
  ASSERT_NE(out, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr) << "child ended before its flush";
  EXPECT_STREQ(line, "flushed\n");
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  std::fclose(out);

  AppHandle app;
  auto db = db_open(app);
  ASSERT_TRUE(db.ok()) << db.error();
  auto kept = db->prepare(
      "SELECT count(*) FROM activity_blocks_local WHERE local_block_id LIKE 'before_%'");
  ASSERT_TRUE(kept.ok() && *kept->step());
  EXPECT_EQ(kept->column_int64(0), kBlocks);
  auto check = db->prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.ok() && *check->step());
  EXPECT_EQ(check->column_text(0), "ok");
}

}  // namespace
}  // namespace vesperly
