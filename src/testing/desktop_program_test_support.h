// Test support for the smoke tests of the real program: starts vesperly-desktop-testing in a
// temporary home with the simulated tools, captures its standard error, and drives it over the
// test-control socket (one JSON request and answer per line).
// Thread-safety: one test thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/temp_home.h"

namespace vesperly::test {

using nlohmann::json;

// Waits up to `limit` for the child to end; its exit code, or none while it still runs.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit);

// Starts `args` (the program first) with its standard error appended to `err_log`.
pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& err_log);

class DesktopProgram {
 public:
  explicit DesktopProgram(const test::TempHome& home);
  ~DesktopProgram();

  // Starts the program with `args` and waits until its control socket answers.
  void start(const std::vector<std::string>& args = {});

  // A second launch of the program with `args`; its exit code within `limit`.
  std::optional<int> launch_again(const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit);

  bool connect_control(std::chrono::seconds limit);

  json request(const json& message);

  // Evaluates `script` in the window's page; its JSON value.
  json eval(const std::string& label, const std::string& script);
  // Runs an async function body in the page; its resolved value or the error answer.
  json call(const std::string& label, const std::string& body);

  // Polls `script` until it yields `expected`, for up to `limit`.
  bool eventually(const std::string& label, const std::string& script, const json& expected,
                  std::chrono::seconds limit = std::chrono::seconds(15));

  json windows();
  std::optional<bool> window_visible(const std::string& label);

  // Polls until the window's visibility is `expected`, for up to `limit`.
  bool eventually_visible(const std::string& label, bool expected,
                          std::chrono::seconds limit = std::chrono::seconds(15));

  std::optional<int> wait_for_exit_code(std::chrono::milliseconds limit);

  std::string stderr_text() const;
  // The control socket answers before set-up has run (set-up is the main loop's first task), so a
  // test that reads what set-up logged first waits for its line; false if it is not there within
  // `limit`.
  bool eventually_logged(const std::string& line,
                         std::chrono::seconds limit = std::chrono::seconds(60));
  pid_t pid() const { return pid_; }

 private:
  const test::TempHome& home_;
  std::filesystem::path socket_path_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::optional<int> exit_code_;
};

}  // namespace vesperly::test
