// Smoke tests of the real program under Xvfb with a session bus and a StatusNotifier watcher
// (scripts/lib/with_display.sh), driven through the test build's control socket: the processes
// beside it, the native messaging host it registers and the children it starts, and what they
// hold of the program.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/own_program.h"
#include "testing/desktop_program_fixture.h"

namespace vesperly {
namespace {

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
  for (const char* folder : {"Google/Chrome", "Chromium", "BraveSoftware/Brave-Browser",
                             "Microsoft Edge", "Arc/User Data", "Vivaldi", "Comet"}) {
    const std::filesystem::path file =
        support / folder / "NativeMessagingHosts" / "com.vesperly.bridge.json";
    EXPECT_NE(log.find("[native-messaging] wrote manifest to " + file.string() + "\n"),
              std::string::npos)
        << folder << "\n"
        << log;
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
  const json status = json::parse(exchange_with_host(host, R"({"type":"status","requestId":"s1"})"),
                                  nullptr, false);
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
