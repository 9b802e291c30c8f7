// The smoke tests' driver of the real program, compiled once for the test program's files.
#include "testing/desktop_program_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/own_program.h"

namespace vesperly::test {

std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& err_log) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(err_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) ::dup2(fd, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  return pid;
}

DesktopProgram::DesktopProgram(const test::TempHome& home)
    : home_(home), socket_path_(home.home() / "control.sock"), log_(home.home() / "stderr.log") {
  ::setenv("VESPERLY_TEST_CONTROL_SOCKET", socket_path_.c_str(), 1);
}
DesktopProgram::~DesktopProgram() {
  if (fd_ >= 0) ::close(fd_);
  if (pid_ > 0 && !wait_for_exit(pid_, std::chrono::milliseconds(0))) {
    ::kill(pid_, SIGKILL);
    wait_for_exit(pid_, std::chrono::seconds(5));
  }
}

void DesktopProgram::start(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {beside_own_program(VESPERLY_DESKTOP_TESTING).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawn(argv, log_);
  ASSERT_GT(pid_, 0);
  // A sanitizer build on a loaded machine can take most of a minute to reach its main loop;
  // the wait ends as soon as the program answers.
  ASSERT_TRUE(connect_control(std::chrono::seconds(120))) << stderr_text();
}

std::optional<int> DesktopProgram::launch_again(const std::vector<std::string>& args,
                                                std::chrono::milliseconds limit) {
  std::vector<std::string> argv = {beside_own_program(VESPERLY_DESKTOP_TESTING).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t second = spawn(argv, home_.home() / "second.log");
  auto code = wait_for_exit(second, limit);
  if (!code) {
    ::kill(second, SIGKILL);
    wait_for_exit(second, std::chrono::seconds(5));
  }
  return code;
}

bool DesktopProgram::connect_control(std::chrono::seconds limit) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (wait_for_exit_code(std::chrono::milliseconds(0))) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path_.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      fd_ = fd;
      timeval t{20, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
      if (request({{"op", "ping"}}).value("ok", false)) return true;
      ::close(fd_);
      fd_ = -1;
    } else {
      ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

json DesktopProgram::request(const json& message) {
  const std::string text = message.dump() + "\n";
  if (fd_ < 0 || ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != (ssize_t)text.size()) {
    return {{"error", "not connected"}};
  }
  std::string line;
  char c;
  while (::read(fd_, &c, 1) == 1 && c != '\n') line.push_back(c);
  try {
    return json::parse(line);
  } catch (const std::exception&) {
    return {{"error", "no answer"}};
  }
}

json DesktopProgram::eval(const std::string& label, const std::string& script) {
  json answer = request({{"op", "eval"}, {"label", label}, {"script", script}});
  EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
  return answer.value("value", json());
}
json DesktopProgram::call(const std::string& label, const std::string& body) {
  return request({{"op", "call"}, {"label", label}, {"body", body}});
}

bool DesktopProgram::eventually(const std::string& label, const std::string& script,
                                const json& expected, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    json answer = request({{"op", "eval"}, {"label", label}, {"script", script}});
    if (answer.value("ok", false) && answer["value"] == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

json DesktopProgram::windows() {
  return request({{"op", "windows"}}).value("windows", json::array());
}
std::optional<bool> DesktopProgram::window_visible(const std::string& label) {
  for (const json& w : windows()) {
    if (w["label"] == label) return w["visible"].get<bool>();
  }
  return std::nullopt;
}

bool DesktopProgram::eventually_visible(const std::string& label, bool expected,
                                        std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (window_visible(label) == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::optional<int> DesktopProgram::wait_for_exit_code(std::chrono::milliseconds limit) {
  if (exit_code_) return exit_code_;
  exit_code_ = wait_for_exit(pid_, limit);
  return exit_code_;
}

std::string DesktopProgram::stderr_text() const {
  std::ifstream in(log_);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
bool DesktopProgram::eventually_logged(const std::string& line, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (stderr_text().find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace vesperly::test
