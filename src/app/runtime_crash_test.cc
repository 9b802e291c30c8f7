// A program that captures against the simulated desktop and is killed outright leaves its open
// segment in the store; the next start recovers it once, as a resumed segment or as one
// "stale_recovery" block, and the store passes its integrity check.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "views/runtime_startup.h"
#include "capture/segment/open_segment.h"
#include "store/settings.h"
#include "testing/segment_store_test_support.h"
#include "testing/supervisor_test_support.h"
#include "platform/own_program.h"

namespace vesperly {
namespace {

using nlohmann::json;

class RuntimeCrash : public test::SegmentStoreTest {
 protected:
  // Runs the capturing child until its first checkpoint is stored, then kills it; returns the
  // stored segment's last-seen time.
  int64_t capture_then_kill() {
    const json code = {{"pid", 501},
                       {"name", "Code"},
                       {"app", true},
                       {"visible", true},
                       {"frontmost", true},
                       {"windows",
                        {{{"title", "README.md — vesperly"},
                          {"x", 0},
                          {"y", 25},
                          {"w", 1440},
                          {"h", 875},
                          {"minimized", false}}}}};
    home.write_file("macsim/desktop.json", json{{"processes", {code}}}.dump());
    const std::string child = beside_own_program(VESPERLY_RUNTIME_CRASH_CHILD).string();
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      execl(child.c_str(), child.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char line[32] = {};
    EXPECT_NE(std::fgets(line, sizeof line, out), nullptr) << "child ended before a checkpoint";
    EXPECT_STREQ(line, "saved\n");
    // Let it tick on a little, so the kill can land in the middle of its work.
    usleep(300'000);
    EXPECT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::fclose(out);

    auto rows = stored_rows("SELECT app_name, last_seen_at_ms FROM open_activity_segment");
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? 0 : rows[0]["last_seen_at_ms"].get<int64_t>();
  }

  void next_start_at(int64_t now) {
    fake_.clock().set_now_ms(now);
    {
      auto db = db_write_lock(app);
      ASSERT_TRUE(db.ok());
      ASSERT_TRUE(set_setting_value(**db, "trackingEnabled", "false").ok());
    }
    start_writer();
    ASSERT_TRUE(initialize_runtime(app).ok());
  }

  void expect_intact_store() {
    auto blocks = stored_rows(
        "SELECT count(*) AS n, count(DISTINCT local_block_id) AS ids FROM activity_blocks_local");
    EXPECT_EQ(blocks[0]["n"], blocks[0]["ids"]);
    auto check = stored_rows("PRAGMA integrity_check");
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0]["integrity_check"], "ok");
  }

  std::string setting(const std::string& key) {
    auto db = db_write_lock(app);
    return *get_setting_string(**db, key, "<none>");
  }

  test::FakeCapture fake_{app};
};

TEST_F(RuntimeCrash, a_stale_segment_of_a_killed_process_becomes_one_block_once) {
  const int64_t last_seen = capture_then_kill();
  fake_.env().read_settings = read_capture_settings;
  next_start_at(last_seen + 180'001);

  auto blocks = stored_rows("SELECT app_name, ended_by, ended_at_ms FROM activity_blocks_local");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0], (json{{"app_name", "Code"},
                             {"ended_by", "stale_recovery"},
                             {"ended_at_ms", blocks[0]["ended_at_ms"]}}));
  EXPECT_TRUE(stored_rows("SELECT * FROM open_activity_segment").empty());
  EXPECT_EQ(setting("lastProcessEndedCleanly"), "false");
  EXPECT_EQ(setting("lastRecoveryReason"), "stale_open_segment_recovered");
  const std::vector<json> gaps = stored_rows("SELECT gap_type FROM device_gaps");
  EXPECT_EQ(gaps, (std::vector<json>{json{{"gap_type", "stale_recovery"}}}));

  ASSERT_TRUE(initialize_runtime(app).ok());  // a command's later call
  EXPECT_EQ(stored_rows("SELECT * FROM activity_blocks_local").size(), 1u);
  expect_intact_store();
}

TEST_F(RuntimeCrash, a_fresh_segment_of_a_killed_process_is_resumed_without_a_block) {
  const int64_t last_seen = capture_then_kill();
  fake_.env().read_settings = read_capture_settings;
  next_start_at(last_seen + 180'000);

  // Copied out and released before the store is read: the program takes the writer before the
  // slot, never the other way round.
  std::optional<OpenSegment> held;
  {
    auto slot = open_segment_slot(app).lock("test");
    ASSERT_TRUE(slot.ok());
    held = **slot;
  }
  ASSERT_TRUE(held.has_value());
  const OpenSegment& resumed = *held;
  EXPECT_EQ(resumed.app_name, "Code");
  EXPECT_EQ(resumed.last_seen_at_ms, last_seen);
  EXPECT_TRUE(stored_rows("SELECT * FROM activity_blocks_local").empty());
  EXPECT_EQ(setting("lastRecoveryReason"), "process_restarted_after_unclean_exit");
  expect_intact_store();
}

}  // namespace
}  // namespace vesperly
