#include "app/bridge_wiring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/extension_drain.h"
#include "bridge/extension_state.h"
#include "store/database.h"
#include "store/write_queue.h"
#include "testing/temp_home.h"
#include "testing/write_queue_wait.h"

namespace vesperly {
namespace {

// The extension calls every Chromium browser "Google Chrome"; the block is named after the one
// in front.
TEST(BridgeWiring, drained_chrome_blocks_take_the_chromium_browser_in_front) {
  test::TempHome home;
  AppHandle app;
  RuntimeStopGuard stop_at_end(app);
  ASSERT_TRUE(ensure_db_connections(app).ok());
  ASSERT_TRUE(start_write_queue(app).ok());
  install_bridge_services(app);
  home.write_file(
      "macsim/desktop.json",
      nlohmann::json{{"processes", {{{"pid", 7}, {"name", "Arc"}, {"frontmost", true}}}}}.dump());
  BufferedExtensionBlock chrome;
  chrome.local_block_id = "chrome-1";
  chrome.browser_name = "Google Chrome";
  chrome.started_at_ms = chrome.ended_at_ms = 1'700'000'000'000;
  BufferedExtensionBlock brave = chrome;
  brave.local_block_id = "brave-1";
  brave.browser_name = "Brave Browser";
  append_extension_blocks(extension_state(app), {chrome, brave});
  drain_extension_blocks(app);
  ASSERT_TRUE(test::flush_write_queue_patiently(app));

  auto db = db_read_lock(app);
  ASSERT_TRUE(db.ok());
  auto stmt = (*db)->prepare(
      "SELECT local_block_id, app_name FROM activity_blocks_local ORDER BY local_block_id");
  ASSERT_TRUE(stmt.ok());
  std::vector<std::pair<std::string, std::string>> rows;
  while (*stmt->step()) rows.emplace_back(stmt->column_text(0), stmt->column_text(1));
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"brave-1", "Brave Browser"},
                                                                    {"chrome-1", "Arc"}}));
}

}  // namespace
}  // namespace vesperly
