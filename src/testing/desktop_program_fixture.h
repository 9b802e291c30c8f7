// The fixture of the real program's smoke tests: a temporary home with tracking off, the program's
// own temporary folder, the program driven over its control socket, and the settings, counts,
// screenshots and page events the cases read.
// Thread-safety: one test thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/app_handle.h"
#include "platform/own_program.h"
#include "store/database.h"
#include "store/settings.h"
#include "testing/desktop_program_test_support.h"
#include "testing/scoped_env.h"

namespace vesperly {

class DesktopProgramTest : public ::testing::Test {
 protected:
  // Tracking off unless a test turns it on, so the simulator's desktop only plays when asked.
  void SetUp() override { write_setting("trackingEnabled", "false"); }

  // Tracking on, with one editor window in front on the simulated desktop.
  void track_an_editor() {
    write_setting("trackingEnabled", "true");
    home.write_file("macsim/desktop.json", R"({"processes": [{"pid": 501, "name": "TextEdit",
        "frontmost": true, "bundleId": "com.apple.TextEdit",
        "windows": [{"title": "notes.txt", "x": 0, "y": 25, "w": 900, "h": 700}]}],
        "inputMonitoring": true})");
  }
  void write_setting(const std::string& key, const std::string& value) {
    AppHandle app;
    auto db = db_open(app);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(set_setting_value(*db, key, value).ok());
  }
  std::string setting(const std::string& key) {
    AppHandle app;
    auto db = db_open(app);
    if (!db.ok()) return db.error();
    return get_setting_string(*db, key, "<none>").value_or("<error>");
  }
  int64_t count(const std::string& sql) {
    AppHandle app;
    auto db = db_open(app);
    if (!db.ok()) return -1;
    auto stmt = db->prepare(sql);
    if (!stmt.ok() || !stmt->step().ok()) return -1;
    return stmt->column_int64(0);
  }
  void screenshot(const std::string& label, const std::string& name) {
    const std::filesystem::path folder = beside_own_program(VESPERLY_SCREENSHOT_DIR);
    std::filesystem::create_directories(folder);
    const std::string path = (folder / (name + ".png")).string();
    test::json shot = program.request({{"op", "screenshot"}, {"label", label}, {"path", path}});
    EXPECT_TRUE(shot.value("ok", false)) << shot.dump();
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
  }
  // The interface keeps no log of what it heard, so the test listens beside it: every event
  // the program dispatches into a page is recorded with its detail.
  void record_events(const std::string& label) {
    program.eval(label,
                 "window.__smoke = window.__smoke || {events: []};"
                 "for (const name of ['vesperly:tray-sync-now', 'vesperly:tray-refresh-status',"
                 " 'vesperly:deep-link', 'vesperly:smoke-ping'])"
                 "  window.addEventListener(name, e => window.__smoke.events.push("
                 "{name, detail: e.detail === undefined ? null : e.detail}));"
                 "0");
  }
  bool has_event(const std::string& label, const std::string& name) {
    return program.eventually(label, "window.__smoke.events.some(e => e.name === '" + name + "')",
                              true);
  }
  // The page's call of `command` with `args` (a JSON text): its value, or "error: " and the text.
  test::json invoke(const std::string& label, const std::string& command, const std::string& args) {
    test::json answer =
        program.call(label, "try { return await window.__VESPERLY_IPC__.invoke('" + command +
                                "', " + args + "); } catch (e) { return 'error: ' + e; }");
    return answer.value("value", test::json("no answer: " + answer.dump()));
  }
  // Waits until capture has an open segment from the simulated desktop.
  void wait_for_open_segment() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (count("SELECT COUNT(*) FROM open_activity_segment") < 1 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_GE(count("SELECT COUNT(*) FROM open_activity_segment"), 1) << program.stderr_text();
  }
  void write_text_edit_desktop() {
    home.write_file("macsim/desktop.json", R"({"processes": [{"pid": 501, "name": "TextEdit",
        "frontmost": true, "bundleId": "com.apple.TextEdit",
        "windows": [{"title": "notes.txt", "x": 0, "y": 25, "w": 900, "h": 700}]}],
        "inputMonitoring": true})");
  }
  // The tray's icon folders the program left in its own temporary folder.
  std::vector<std::string> tray_folders() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(temp_folder_)) {
      if (entry.path().filename().string().rfind("vesperly-tray-", 0) == 0) {
        found.push_back(entry.path().filename().string());
      }
    }
    return found;
  }

  void quit() {
    ASSERT_TRUE(program.request({{"op", "tray-activate"}, {"id", "tray-quit"}}).value("ok", false));
    ASSERT_EQ(program.wait_for_exit_code(std::chrono::seconds(15)), 0) << program.stderr_text();
  }

  test::TempHome home;
  // The program's own temporary folder, so what it leaves there is seen.
  std::filesystem::path temp_folder_ = [this] {
    std::filesystem::path folder = home.home() / "tmp";
    std::filesystem::create_directories(folder);
    return folder;
  }();
  test::ScopedEnv temp_env_{"TMPDIR", temp_folder_.string()};
  test::DesktopProgram program{home};
};

}  // namespace vesperly
