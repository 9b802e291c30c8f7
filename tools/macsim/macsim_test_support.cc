#include "macsim_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

extern char** environ;

namespace vesperly::macsim {

using nlohmann::json;
using test::TempHome;

namespace {

// The links' folder: VESPERLY_MACSIM_BIN, else the first PATH entry holding the simulator's
// security link (the test environment puts that folder first on PATH).
std::filesystem::path links_folder() {
  if (const char* bin = std::getenv("VESPERLY_MACSIM_BIN"); bin != nullptr && *bin != '\0') {
    return bin;
  }
  std::string path = std::getenv("PATH") == nullptr ? "" : std::getenv("PATH");
  for (size_t start = 0; start <= path.size();) {
    size_t end = std::min(path.find(':', start), path.size());
    std::filesystem::path folder = path.substr(start, end - start);
    std::error_code error;
    auto target = std::filesystem::canonical(folder / "security", error);
    if (!error && target.filename() == "vesperly-macsim") return folder;
    start = end + 1;
  }
  ADD_FAILURE() << "the simulator's links are neither in VESPERLY_MACSIM_BIN nor on PATH";
  return {};
}

}  // namespace

std::filesystem::path tool_path(const std::string& tool) { return links_folder() / tool; }

Child::Child(const TempHome& home, const std::filesystem::path& program,
             const std::vector<std::string>& args, const std::optional<std::string>& input,
             const EnvChanges& env) {
  static int counter = 0;
  std::string stem = "run-" + std::to_string(counter++);
  in_ = home.home() / (stem + ".in");
  out_ = home.home() / (stem + ".out");
  err_ = home.home() / (stem + ".err");
  home.write_file(in_.filename(), input.value_or(""));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  std::vector<std::string> env_entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (!env.contains(text.substr(0, text.find('=')))) env_entries.push_back(text);
  }
  for (const auto& [name, value] : env) {
    if (value) env_entries.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  for (std::string& entry : env_entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_texts = {program.string()};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_texts) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0) << "spawning " << program << ": " << std::strerror(rc);
  if (rc != 0) pid_ = -1;
  home_ = &home;
}

ToolRun Child::wait() {
  ToolRun run;
  if (pid_ < 0) return run;
  int status = 0;
  EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
  EXPECT_TRUE(WIFEXITED(status)) << "the tool did not exit normally";
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = home_->read_file(out_.filename());
  run.err = home_->read_file(err_.filename());
  pid_ = -1;
  return run;
}

ToolRun run_tool(const TempHome& home, const std::string& tool,
                 const std::vector<std::string>& args, const std::optional<std::string>& input,
                 const EnvChanges& env) {
  return Child(home, tool_path(tool), args, input, env).wait();
}

ToolRun security(const TempHome& home, const std::vector<std::string>& args) {
  return run_tool(home, "security", args);
}

ToolRun security_interactive(const TempHome& home, const std::string& input) {
  return run_tool(home, "security", {"-i"}, input);
}

std::string quote_word(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

json keychain_items(const TempHome& home) {
  json document = json::parse(home.read_file("macsim/keychain.json"), nullptr, false);
  return document.is_object() ? document.value("items", json()) : json();
}

}  // namespace vesperly::macsim
