// Smoke tests of the real program under Xvfb with a session bus and a StatusNotifier watcher
// (scripts/lib/with_display.sh), driven through the test build's control socket.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "testing/desktop_program_test_support.h"
#include "testing/scoped_env.h"
#include "store/database.h"
#include "store/settings.h"
#include "platform/own_program.h"

namespace vesperly {
namespace {

using test::DesktopProgram;
using test::json;
using namespace std::chrono_literals;

// The bridge's fixed port, which the extension and the host know.
constexpr uint16_t kBridgePort = 47391;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `program` as a browser runs a native messaging host: one framed message on its standard
// input, then end of input; the payload of its first framed reply ("" when none came in time).
std::string exchange_with_host(const std::filesystem::path& program, const std::string& message) {
  int to_host[2], from_host[2];
  if (::pipe2(to_host, O_CLOEXEC) != 0 || ::pipe2(from_host, O_CLOEXEC) != 0) return "";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_host[0], 0);
    ::dup2(from_host[1], 1);
    ::execl(program.c_str(), program.c_str(), "chrome-extension://test/", nullptr);
    std::_Exit(127);
  }
  ::close(to_host[0]);
  ::close(from_host[1]);
  const uint32_t size = static_cast<uint32_t>(message.size());
  std::string frame(reinterpret_cast<const char*>(&size), sizeof size);
  frame += message;
  [[maybe_unused]] ssize_t written = ::write(to_host[1], frame.data(), frame.size());
  ::close(to_host[1]);
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    if (received.size() >= 4) {
      uint32_t length = 0;
      std::memcpy(&length, received.data(), 4);
      if (received.size() >= 4 + length) {
        received = received.substr(4, length);
        break;
      }
    }
    pollfd p{from_host[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    char buffer[4096];
    const ssize_t n = left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) == 1
                          ? ::read(from_host[0], buffer, sizeof buffer)
                          : 0;
    if (n <= 0) {
      received.clear();
      break;
    }
    received.append(buffer, static_cast<size_t>(n));
  }
  ::close(from_host[0]);
  ::kill(pid, SIGKILL);
  test::wait_for_exit(pid, 5s);
  return received;
}

// The inodes of the sockets in a /proc/net table (tcp, tcp6: column 10; unix: column 7, only
// those bound to a path, which the program made itself).
std::set<std::string> socket_inodes(const std::filesystem::path& table, bool unix_table) {
  std::set<std::string> inodes;
  std::istringstream lines(read_text(table));
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> columns;
    for (std::string f; fields >> f;) columns.push_back(f);
    if (unix_table) {
      if (columns.size() >= 8) inodes.insert(columns[6]);
    } else if (columns.size() >= 10) {
      inodes.insert(columns[9]);
    }
  }
  return inodes;
}

struct OpenDescriptor {
  int fd;
  std::string target;  // the link's text: a path, or "socket:[inode]"
  bool close_on_exec;
};

std::vector<OpenDescriptor> descriptors_of(pid_t pid) {
  std::vector<OpenDescriptor> found;
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(proc / "fd", ec)) {
    std::error_code link_ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), link_ec).string();
    if (link_ec) continue;
    const std::string fd = entry.path().filename().string();
    std::istringstream info(read_text(proc / "fdinfo" / fd));
    bool cloexec = false;
    for (std::string key, value; info >> key >> value;) {
      if (key == "flags:") cloexec = (std::stoul(value, nullptr, 8) & O_CLOEXEC) != 0;
    }
    found.push_back({std::stoi(fd), target, cloexec});
  }
  return found;
}

// Every process below `root`, with its command name.
std::vector<std::pair<pid_t, std::string>> descendants_of(pid_t root) {
  std::map<pid_t, std::pair<pid_t, std::string>> parent_and_name;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text(entry.path() / "stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    parent_and_name[std::stoi(name)] = {parent, stat.substr(open + 1, close - open - 1)};
  }
  std::vector<std::pair<pid_t, std::string>> found;
  for (const auto& [pid, parent_name] : parent_and_name) {
    for (pid_t up = parent_name.first; up > 1;) {
      if (up == root) {
        found.emplace_back(pid, parent_name.second);
        break;
      }
      auto next = parent_and_name.find(up);
      if (next == parent_and_name.end()) break;
      up = next->second.first;
    }
  }
  return found;
}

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
    json shot = program.request({{"op", "screenshot"}, {"label", label}, {"path", path}});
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
    return program.eventually(
        label, "window.__smoke.events.some(e => e.name === '" + name + "')", true);
  }
  // The page's call of `command` with `args` (a JSON text): its value, or "error: " and the text.
  json invoke(const std::string& label, const std::string& command, const std::string& args) {
    json answer = program.call(label, "try { return await window.__VESPERLY_IPC__.invoke('" +
                                          command + "', " + args +
                                          "); } catch (e) { return 'error: ' + e; }");
    return answer.value("value", json("no answer: " + answer.dump()));
  }
  // Waits until capture has an open segment from the simulated desktop.
  void wait_for_open_segment() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (count("SELECT COUNT(*) FROM open_activity_segment") < 1 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(200ms);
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
    ASSERT_EQ(program.wait_for_exit_code(15s), 0) << program.stderr_text();
  }

  test::TempHome home;
  // The program's own temporary folder, so what it leaves there is seen.
  std::filesystem::path temp_folder_ = [this] {
    std::filesystem::path folder = home.home() / "tmp";
    std::filesystem::create_directories(folder);
    return folder;
  }();
  test::ScopedEnv temp_env_{"TMPDIR", temp_folder_.string()};
  DesktopProgram program{home};
};

TEST_F(DesktopProgramTest, a_second_background_launch_ends_at_once_and_the_first_runs_on) {
  program.start({"--background"});
  EXPECT_TRUE(program.windows().empty());
  // The second launch only hands its arguments over; the limit guards against a hang (timing
  // itself is for the benchmarks, and a loaded machine loads the GUI libraries slowly).
  EXPECT_EQ(program.launch_again({"--background"}, 10s), 0);
  EXPECT_TRUE(program.request({{"op", "ping"}}).value("ok", false));
  EXPECT_TRUE(program.windows().empty());  // the agent's second launch shows nothing
  // A plain second launch brings main forward.
  EXPECT_EQ(program.launch_again({}, 10s), 0);
  EXPECT_TRUE(program.eventually("main", "window.__VESPERLY_WINDOW_LABEL__", "main"));
  EXPECT_EQ(program.window_visible("main"), true);
  quit();
}

class InteractiveOption : public DesktopProgramTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(InteractiveOption, starts_with_the_main_window) {
  program.start({GetParam()});
  EXPECT_TRUE(program.eventually("main", "window.__VESPERLY_WINDOW_LABEL__", "main"));
  EXPECT_EQ(program.window_visible("main"), true);
  quit();
}

INSTANTIATE_TEST_SUITE_P(Options, InteractiveOption,
                         ::testing::Values("--Background", "-background", "--background=1"));

TEST_F(DesktopProgramTest, set_up_runs_in_order_and_exit_requests_without_quit_are_refused) {
  program.start();
  ASSERT_TRUE(program.eventually_logged("[setup] main-window\n")) << program.stderr_text();
  const std::string log = program.stderr_text();
  size_t at = 0;
  for (const char* step : {"event-bus", "write-queue", "icon-enrichment", "app-bundle-index",
                           "initialize-runtime", "watchdog", "projection", "analytics",
                           "bridge-secret", "bridge", "native-messaging", "tray",
                           "main-window"}) {
    const size_t found = log.find("[setup] " + std::string(step) + "\n", at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << log;
    at = found;
  }
  for (json code : {json(nullptr), json(0), json(1)}) {
    program.request({{"op", "exit-request"}, {"code", code}});
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(program.wait_for_exit_code(0ms).has_value());
  EXPECT_TRUE(program.request({{"op", "ping"}}).value("ok", false));
  EXPECT_EQ(setting("lastProcessEndedCleanly"), "false");
  quit();
  EXPECT_EQ(setting("lastProcessEndedCleanly"), "true");
}

TEST_F(DesktopProgramTest, quit_stores_the_open_segment_and_records_a_clean_exit) {
  track_an_editor();
  program.start({"--background"});
  // Capture runs against the simulated desktop until the first tick has an open segment.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (count("SELECT COUNT(*) FROM open_activity_segment") < 1 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_GE(count("SELECT COUNT(*) FROM open_activity_segment"), 1) << program.stderr_text();
  quit();
  EXPECT_EQ(setting("lastProcessEndedCleanly"), "true");
  EXPECT_GE(count("SELECT COUNT(*) FROM activity_blocks_local"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM open_activity_segment"), 0);
}

struct StopSignalCase {
  const char* name;
  int number;
};

class StopSignal : public DesktopProgramTest,
                   public ::testing::WithParamInterface<StopSignalCase> {};

// Ctrl-C in a terminal, or the session ending, must not lose the open segment.
TEST_P(StopSignal, quits_as_the_tray_does) {
  write_setting("trackingEnabled", "true");
  write_text_edit_desktop();
  program.start({"--background"});
  wait_for_open_segment();
  ASSERT_EQ(tray_folders().size(), 1u);
  ASSERT_EQ(::kill(program.pid(), GetParam().number), 0);
  ASSERT_EQ(program.wait_for_exit_code(15s), 0) << program.stderr_text();
  EXPECT_NE(program.stderr_text().find(std::string("[quit] ") + GetParam().name + ": quitting"),
            std::string::npos);
  EXPECT_EQ(setting("lastProcessEndedCleanly"), "true");
  EXPECT_GE(count("SELECT COUNT(*) FROM activity_blocks_local"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM open_activity_segment"), 0);
  EXPECT_TRUE(tray_folders().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(StopSignalCase{"SIGTERM", SIGTERM},
                                           StopSignalCase{"SIGINT", SIGINT},
                                           StopSignalCase{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the settings pages and the export call lands outside the program: a LaunchAgent file,
// the simulator's call log, a file on the Desktop.
TEST_F(DesktopProgramTest, the_pages_outside_commands_reach_the_system) {
  program.start();
  ASSERT_TRUE(program.eventually("main", "typeof window.__VESPERLY_IPC__", "object"));
  const std::filesystem::path agent =
      home.home() / "Library/LaunchAgents/com.vesperly.agent.plist";

  EXPECT_EQ(invoke("main", "get_launch_at_login", "{}"), false);
  EXPECT_EQ(invoke("main", "set_launch_at_login", "{enabled: true}"), true);
  EXPECT_TRUE(std::filesystem::exists(agent));
  EXPECT_NE(home.read_file("Library/LaunchAgents/com.vesperly.agent.plist").find("--background"),
            std::string::npos);
  EXPECT_EQ(invoke("main", "get_launch_at_login", "{}"), true);
  EXPECT_EQ(invoke("main", "set_launch_at_login", "{enabled: false}"), false);
  EXPECT_FALSE(std::filesystem::exists(agent));

  EXPECT_EQ(invoke("main", "open_system_permission_settings", "{target: 'accessibility'}"), true);
  EXPECT_EQ(invoke("main", "open_external_url", "{url: 'https://example.com/help'}"), true);
  std::vector<std::string> opened;
  for (const json& call : home.calls_of("open")) opened.push_back(call["args"].dump());
  // The pane is revealed by a script when System Settings answers it, else opened by address.
  std::vector<std::string> asked = opened;
  for (const json& call : home.calls_of("osascript")) asked.push_back(call["args"].dump());
  EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const std::string& args) {
    return args.find("Privacy_Accessibility") != std::string::npos;
  })) << ::testing::PrintToString(asked);
  EXPECT_NE(std::find(opened.begin(), opened.end(), R"(["--","https://example.com/help"])"),
            opened.end())
      << ::testing::PrintToString(opened);

  EXPECT_EQ(invoke("main", "save_text_to_desktop",
                   "{input: {fileName: 'week', content: 'a,b\\n'}}"),
            (home.home() / "Desktop" / "week.csv").string());
  EXPECT_EQ(home.read_file("Desktop/week.csv"), "a,b\n");

  const json hours = invoke("main", "detect_hour_format", "{}");
  EXPECT_TRUE(hours == "12h" || hours == "24h" || hours == "unknown") << hours.dump();
  EXPECT_EQ(program.stderr_text().find("shell not available"), std::string::npos);
  quit();
}

TEST_F(DesktopProgramTest, uptime_counts_from_the_start_and_the_tray_folder_goes_at_quit) {
  program.start({"--background"});
  // The set-up ran before the control socket answered; no page exists yet to read the
  // diagnostics, so only a start time taken at set-up covers this wait.
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(program.launch_again({}, 10s), 0);
  ASSERT_TRUE(program.eventually("main", "typeof window.__VESPERLY_IPC__", "object"));
  const json snapshot = invoke("main", "get_diagnostics_snapshot", "{}");
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
  ASSERT_TRUE(snapshot.is_object()) << snapshot.dump();
  EXPECT_GE(snapshot.value("uptimeMs", int64_t{0}), waited - 1'000) << snapshot.dump();
  EXPECT_GE(snapshot.value("uptimeMs", int64_t{0}), 3'000) << snapshot.dump();
  EXPECT_EQ(tray_folders().size(), 1u);
  quit();
  EXPECT_TRUE(tray_folders().empty());
}

// Sign-in fails at once when the page asks the relay for a host the program refuses.
TEST_F(DesktopProgramTest, the_page_is_built_for_the_service_domain_the_relay_allows) {
  program.start();
  ASSERT_TRUE(program.eventually("main", "typeof window.__VESPERLY_IPC__", "object"));
  const std::string domain = VESPERLY_SERVICE_WEB_DOMAIN;
  json built_for = program.call(
      "main",
      "const urls = [...document.querySelectorAll('script[src], link[rel=modulepreload]')]"
      "  .map(e => e.src || e.href);"
      "let text = '';"
      "for (const url of urls) text += await (await fetch(url)).text();"
      "return urls.length > 0 && text.includes('\"" + domain + "\"');");
  EXPECT_EQ(built_for.value("value", json()), true) << built_for.dump();
  // No network in the test's namespace: the request may fail, but not at the allow-list.
  const json reply = invoke(
      "main", "native_http_json",
      "{request: {url: 'https://www." + domain + "/api/desktop/update/latest', method: 'GET'}}");
  EXPECT_EQ(reply.dump().find("disallowed origin"), std::string::npos) << reply.dump();
  quit();
}

TEST_F(DesktopProgramTest, the_restart_code_runs_the_program_again_with_a_new_start_record) {
  program.start();
  ASSERT_TRUE(program.eventually("main", "typeof window.__VESPERLY_IPC__", "object"));
  const std::string first_start = setting("lastProcessStartedAtMs");
  const pid_t pid = program.pid();
  program.call("main", "window.__VESPERLY_IPC__.invoke('plugin:process|restart', {}); return 1;");
  // The next run's start record shows the program started again; only then is its control
  // socket the new one.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (setting("lastProcessStartedAtMs") == first_start &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(setting("lastProcessStartedAtMs"), first_start) << program.stderr_text();
  ASSERT_TRUE(program.connect_control(120s)) << program.stderr_text();
  EXPECT_EQ(program.request({{"op", "ping"}})["pid"], pid);  // re-executed in place
  EXPECT_TRUE(program.eventually("main", "window.__VESPERLY_WINDOW_LABEL__", "main"));
  // The restart skipped the clean-exit record, so the next start saw an unclean end.
  EXPECT_EQ(setting("lastRecoveryReason"), "process_restarted_after_unclean_exit");
  quit();
}

TEST_F(DesktopProgramTest, a_failed_set_up_ends_non_zero_with_its_reason) {
  std::filesystem::remove(home.app_data_dir() / "vesperly-agent.sqlite3");
  std::ofstream(home.app_data_dir() / "vesperly-agent.sqlite3") << std::string(8192, 'x');
  const pid_t pid = test::spawn({beside_own_program(VESPERLY_DESKTOP_TESTING).string()},
                                  home.home() / "failed.log");
  const auto code = test::wait_for_exit(pid, 30s);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  std::ifstream in(home.home() / "failed.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("Failed to setup app: "), std::string::npos) << log;
  EXPECT_EQ(log.find("[setup] bridge\n"), std::string::npos) << log;
}

// What a user looks at first, in the real window: Today names what capture stored, and the
// timeline draws its lanes from it and moves to the day before.
TEST_F(DesktopProgramTest, today_and_the_timeline_show_the_captured_day) {
  track_an_editor();
  program.start();
  ASSERT_TRUE(program.eventually("main", "typeof window.__VESPERLY_IPC__", "object"));
  wait_for_open_segment();
  const json flushed = invoke("main", "flush_active_segment", "{args: {reason: 'manual'}}");
  EXPECT_FALSE(flushed.is_string() && flushed.get<std::string>().rfind("error", 0) == 0)
      << flushed.dump();
  ASSERT_GE(count("SELECT COUNT(*) FROM activity_blocks_local"), 1) << program.stderr_text();

  program.eval("main", "window.location.hash = '#/today'; 0");
  EXPECT_TRUE(program.eventually("main", "document.body.innerText.includes('TextEdit')", true,
                                 30s));
  screenshot("main", "main-today");

  program.eval("main", "window.location.hash = '#/timeline'; 0");
  EXPECT_TRUE(program.eventually(
      "main",
      "Array.from(document.querySelectorAll('svg.lanes g[data-lane]'))"
      ".map(g => g.getAttribute('data-lane')).join(',')",
      "apps,meetings,away,gaps", 30s));
  EXPECT_TRUE(program.eventually(
      "main", "document.querySelectorAll('rect[data-lane=\"apps\"]').length > 0", true, 30s));
  screenshot("main", "main-timeline");
  program.eval("main",
               "window.__today = document.querySelector('[data-testid=\"timeline-day\"]')"
               ".getAttribute('data-day');"
               "document.querySelector('button[aria-label=\"Earlier day\"]').click(); 0");
  EXPECT_TRUE(program.eventually(
      "main",
      "document.querySelector('[data-testid=\"timeline-day\"]').getAttribute('data-day') !== "
      "window.__today",
      true, 30s));
  quit();
}

// Every part the running program uses was made by its set-up: capturing, closing a block, the
// views' updates and a page reading them ask for none that the set-up left out.
TEST_F(DesktopProgramTest, the_running_program_makes_no_part_after_its_set_up) {
  track_an_editor();
  program.start();
  ASSERT_TRUE(program.eventually("main", "typeof window.__VESPERLY_IPC__", "object"));
  wait_for_open_segment();
  invoke("main", "flush_active_segment", "{args: {reason: 'manual'}}");
  ASSERT_GE(count("SELECT COUNT(*) FROM activity_blocks_local"), 1) << program.stderr_text();
  program.eval("main", "window.location.hash = '#/today'; 0");
  EXPECT_TRUE(program.eventually("main", "document.body.innerText.includes('TextEdit')", true,
                                 30s));
  const json late = program.request({{"op", "late-parts"}});
  ASSERT_TRUE(late.value("ok", false)) << late.dump();
  EXPECT_EQ(late["parts"], json::array()) << late.dump();
  quit();
}

TEST_F(DesktopProgramTest, windows_pages_commands_events_and_the_tray) {
  program.start();
  ASSERT_TRUE(program.eventually("main", "window.__VESPERLY_WINDOW_LABEL__", "main"));
  record_events("main");

  // The tray: its items in order, as the menu shows them.
  json tray = program.request({{"op", "tray"}});
  ASSERT_TRUE(tray.value("exists", false)) << tray.dump();
  std::vector<std::string> ids;
  for (const json& item : tray["items"]) ids.push_back(item.value("id", "-"));
  EXPECT_EQ(ids, (std::vector<std::string>{"tray-status", "-", "tray-open-agent-status",
                                           "tray-open-desktop", "tray-toggle-tracking",
                                           "tray-sync-now", "-", "tray-quit"}));
  // The interface sets the tray from the stored settings (tracking is off here) through the
  // shell control, so the tooltip is the page's, not the shell's default.
  const auto tray_deadline = std::chrono::steady_clock::now() + 10s;
  while (program.request({{"op", "tray"}})["tooltip"] != "Capture Paused \u00b7 Signed Out" &&
         std::chrono::steady_clock::now() < tray_deadline) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(program.request({{"op", "tray"}})["tooltip"], "Capture Paused \u00b7 Signed Out");

  // The agent window opens on its own route and knows its label.
  ASSERT_TRUE(program.request({{"op", "tray-activate"}, {"id", "tray-open-agent-status"}})
                  .value("ok", false));
  EXPECT_TRUE(program.eventually("agent-status", "window.__VESPERLY_WINDOW_LABEL__",
                                 "agent-status"));
  EXPECT_TRUE(program.eventually("agent-status", "window.location.hash", "#/desktop-agent"));
  EXPECT_EQ(program.window_visible("agent-status"), true);
  record_events("agent-status");

  // A name outside the shell goes to the command table, which answers it itself.
  json unknown = program.call(
      "main",
      "try { await window.__VESPERLY_IPC__.invoke('no_such_command', {}); return 'no'; }"
      " catch (e) { return e; }");
  EXPECT_EQ(unknown.value("value", json()), "Command no_such_command not found");

  // A command from the page, and a shell command checked against the grants.
  json label = program.call("main", "return await window.__VESPERLY_IPC__.invoke('get_window_label', {});");
  EXPECT_EQ(label.value("value", json()), "main") << label.dump();
  json agent_label = program.call(
      "agent-status", "return await window.__VESPERLY_IPC__.invoke('get_window_label');");
  EXPECT_EQ(agent_label.value("value", json()), "agent-status");
  json version = program.call("agent-status",
                              "return await window.__VESPERLY_IPC__.invoke('plugin:app|version', {});");
  EXPECT_EQ(version.value("value", json()), "1.0.20");
  json refused = program.call(
      "main",
      "try { await window.__VESPERLY_IPC__.invoke('plugin:window|set_size', {}); return 'no'; }"
      " catch (e) { return typeof e + ':' + e; }");
  EXPECT_EQ(refused.value("value", json()),
            "string:plugin:window|set_size not allowed on window main");

  // Hide and show main with its page state kept.
  program.eval("main", "window.__smoke.clicks = 7; 0");
  ASSERT_TRUE(program.request({{"op", "close"}, {"label", "main"}}).value("ok", false));
  EXPECT_TRUE(program.eventually_visible("main", false));
  program.request({{"op", "tray-activate"}, {"id", "tray-open-desktop"}});
  EXPECT_TRUE(program.eventually_visible("main", true));
  EXPECT_EQ(program.eval("main", "window.__smoke.clicks"), 7);

  // An allowed route becomes main's hash.
  json route = program.call("agent-status",
                            "return await window.__VESPERLY_IPC__.invoke('open_main_window_route', "
                            "{route: '/settings/privacy'});");
  EXPECT_EQ(route.value("value", json()), true);
  EXPECT_TRUE(program.eventually("main", "window.location.hash", "#/settings/privacy"));

  // Sync Now: the tray shows syncing and both pages hear it.
  program.request({{"op", "tray-activate"}, {"id", "tray-sync-now"}});
  EXPECT_TRUE(has_event("main", "vesperly:tray-sync-now"));
  EXPECT_TRUE(has_event("agent-status", "vesperly:tray-sync-now"));
  EXPECT_EQ(program.request({{"op", "tray"}})["visualState"], "syncing");

  // The toggle: the label still says "Pause Tracking", so tracking is switched off, and both
  // pages are told to refresh.
  // The interface sets the tray from its own view of the settings, so the label says which way
  // the toggle goes.
  write_setting("trackingEnabled", "true");
  const bool pausing =
      program.request({{"op", "tray"}})["items"][4].value("text", "") == "Pause Tracking";
  program.request({{"op", "tray-activate"}, {"id", "tray-toggle-tracking"}});
  EXPECT_TRUE(has_event("main", "vesperly:tray-refresh-status"));
  EXPECT_TRUE(has_event("agent-status", "vesperly:tray-refresh-status"));
  EXPECT_EQ(setting("trackingEnabled"), pausing ? "false" : "true");

  // A page sets the tray.
  json set = program.call("main",
                          "return await window.__VESPERLY_IPC__.invoke('set_tray_state', {input: "
                          "{visualState: 'paused', summary: 'Capture Paused', toggleTrackingLabel: "
                          "'Resume Tracking'}});");
  EXPECT_EQ(set.value("value", json()), true);
  tray = program.request({{"op", "tray"}});
  EXPECT_EQ(tray["items"][4]["text"], "Resume Tracking");
  EXPECT_EQ(tray["tooltip"], "Capture Paused");

  // The page cannot leave the program's own scheme.
  program.eval("main", "window.location.href = 'https://outside.example/'; 0");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(program.eval("main", "window.location.protocol"), "vesperly:");
  EXPECT_EQ(program.eval("main", "window.__smoke.clicks"), 7);
  EXPECT_NE(program.stderr_text().find(
                "[shell] refused navigation away from the interface: https://outside.example/"),
            std::string::npos);

  screenshot("main", "main-window");
  screenshot("agent-status", "agent-status-window");
  quit();
}

TEST_F(DesktopProgramTest, a_deep_link_of_a_second_launch_reaches_the_first_once) {
  program.start();
  ASSERT_TRUE(program.eventually("main", "window.__VESPERLY_WINDOW_LABEL__", "main"));
  record_events("main");
  const std::string address = "vesperly-desktop://auth-complete?sessionId=s&secret=x";
  EXPECT_EQ(program.launch_again({address}, 10s), 0);
  EXPECT_TRUE(program.eventually(
      "main", "window.__smoke.events.filter(e => e.name === 'vesperly:deep-link')",
      json::array({{{"name", "vesperly:deep-link"}, {"detail", {address}}}})));
  json current = program.call(
      "main", "return await window.__VESPERLY_IPC__.invoke('plugin:deep-link|get_current', {});");
  EXPECT_EQ(current.value("value", json()), json::array({address}));
  quit();
}

TEST_F(DesktopProgramTest, start_up_registers_the_host_beside_the_program_and_it_answers_there) {
  ::unsetenv("VESPERLY_EXTENSION_ALLOWED_ORIGINS");
  program.start({"--background"});
  // The manifests are written by the set-up step before the tray's.
  ASSERT_TRUE(program.eventually_logged("[setup] tray\n")) << program.stderr_text();
  const std::string log = program.stderr_text();
  EXPECT_EQ(log.find("could not locate host binary"), std::string::npos) << log;
  // The kernel's own path of the running program, as the program itself sees it.
  const std::filesystem::path host =
      std::filesystem::canonical(beside_own_program(VESPERLY_DESKTOP_TESTING)).parent_path() /
      "vesperly-native-messaging-host";
  const std::filesystem::path support = home.home() / "Library" / "Application Support";
  for (const char* folder :
       {"Google/Chrome", "Chromium", "BraveSoftware/Brave-Browser", "Microsoft Edge",
        "Arc/User Data", "Vivaldi", "Comet"}) {
    const std::filesystem::path file =
        support / folder / "NativeMessagingHosts" / "com.vesperly.bridge.json";
    EXPECT_NE(log.find("[native-messaging] wrote manifest to " + file.string() + "\n"),
              std::string::npos)
        << folder << "\n" << log;
    const json manifest = json::parse(read_text(file), nullptr, false);
    ASSERT_TRUE(manifest.is_object()) << file;
    EXPECT_EQ(manifest,
              json({{"allowed_origins", {"chrome-extension://khblmpjmhmnkdnkcfokmoolplgmjbgip/"}},
                    {"description", "Vesperly desktop-extension bridge"},
                    {"name", "com.vesperly.bridge"},
                    {"path", host.string()},
                    {"type", "stdio"}}))
        << folder;
  }
  // What the manifests name is the host, and from there it reaches this program's bridge.
  const json status = json::parse(
      exchange_with_host(host, R"({"type":"status","requestId":"s1"})"), nullptr, false);
  EXPECT_EQ(status.value("requestId", ""), "s1") << status.dump();
  EXPECT_EQ(status.value("connected", false), true) << status.dump();
  quit();
}

TEST_F(DesktopProgramTest, no_child_of_the_program_holds_its_sockets_or_store_files) {
  track_an_editor();
  program.start();
  ASSERT_TRUE(program.eventually("main", "window.__VESPERLY_WINDOW_LABEL__", "main"));
  // A client the bridge has accepted and still serves: half a request head.
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in bridge{};
  bridge.sin_family = AF_INET;
  bridge.sin_port = htons(kBridgePort);
  bridge.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&bridge), sizeof bridge), 0);
  ASSERT_GT(::send(client, "GET /status HTTP/1.1\r\n", 22, MSG_NOSIGNAL), 0);
  // The capture tick's idle probe hangs a while, so a tool the program started is alive to look
  // at, beside the web view's helpers.
  home.set_faults({{"ioreg", {{"sleep_ms", 1500}}}});

  const pid_t pid = program.pid();
  std::set<std::string> seen_children;
  bool saw_tool = false, saw_helper = false;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!(saw_tool && saw_helper) && std::chrono::steady_clock::now() < deadline) {
    // The program's own: its TCP sockets (the bridge's listener and connections), the sockets it
    // bound to a path (single instance, test control) and the files of its store folder.
    std::set<std::string> sockets;
    for (const char* table : {"tcp", "tcp6"}) {
      for (const std::string& inode : socket_inodes("/proc/net/" + std::string(table), false)) {
        sockets.insert("socket:[" + inode + "]");
      }
    }
    for (const std::string& inode : socket_inodes("/proc/net/unix", true)) {
      sockets.insert("socket:[" + inode + "]");
    }
    const std::string store = home.app_data_dir().string() + "/";
    std::set<std::string> owned;
    for (const OpenDescriptor& d : descriptors_of(pid)) {
      if (!sockets.count(d.target) && d.target.rfind(store, 0) != 0) continue;
      owned.insert(d.target);
      EXPECT_TRUE(d.close_on_exec) << "fd " << d.fd << " " << d.target;
    }
    const std::filesystem::path own_exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe");
    for (const auto& [child, name] : descendants_of(pid)) {
      // A child between its start and its exec is still the program's image; what counts is
      // what it holds once it runs its own.
      std::error_code ec;
      if (std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", ec) == own_exe) {
        continue;
      }
      const bool helper = name.rfind("WebKit", 0) == 0;
      (helper ? saw_helper : saw_tool) = true;
      seen_children.insert(name);
      for (const OpenDescriptor& d : descriptors_of(child)) {
        EXPECT_EQ(owned.count(d.target), 0u) << name << " (" << child << ") holds " << d.target;
      }
    }
    if (HasFailure()) break;
    std::this_thread::sleep_for(50ms);
  }
  std::string names;
  for (const std::string& name : seen_children) names += name + " ";
  EXPECT_TRUE(saw_helper) << names;
  EXPECT_TRUE(saw_tool) << names;
  ::close(client);
  home.clear_faults();
  quit();
}

}  // namespace
}  // namespace vesperly
