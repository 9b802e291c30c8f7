#include "shell/launch_at_login.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "shell/atomic_file.h"
#include "shell/launch_agent.h"
#include "base/utf8.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// XML 1.0's Char production; anything else makes the whole property list unreadable.
bool xml_can_carry(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

Status check_xml_text(std::string_view what, std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    Utf8Step step = decode_utf8_at(text, at);
    if (!xml_can_carry(step.code_point)) {
      return Error{fmt::format("write plist: the {} holds U+{:04X}, which XML 1.0 cannot carry",
                               what, static_cast<unsigned>(step.code_point))};
    }
    at += step.length;
  }
  return Ok();
}

Result<fs::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !is_valid_utf8(home)) return Error{"HOME not set"};
  return fs::path(home);
}

}  // namespace

std::string escape_plist_xml(std::string_view text) {
  std::string out(text);
  replace_all(out, "&", "&amp;");
  replace_all(out, "<", "&lt;");
  replace_all(out, ">", "&gt;");
  replace_all(out, "\"", "&quot;");
  replace_all(out, "'", "&apos;");
  return out;
}

std::string launch_agent_plist_text(std::string_view program_path, std::string_view out_log,
                                    std::string_view err_log) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "    <key>Label</key>\n"
      "    <string>{}</string>\n"
      "    <key>ProgramArguments</key>\n"
      "    <array>\n"
      "        <string>{}</string>\n"
      "        <string>--background</string>\n"
      "    </array>\n"
      "    <key>RunAtLoad</key>\n"
      "    <true/>\n"
      "    <key>KeepAlive</key>\n"
      "    <dict>\n"
      "        <key>SuccessfulExit</key>\n"
      "        <false/>\n"
      "    </dict>\n"
      "    <key>ThrottleInterval</key>\n"
      "    <integer>30</integer>\n"
      "    <key>StandardOutPath</key>\n"
      "    <string>{}</string>\n"
      "    <key>StandardErrorPath</key>\n"
      "    <string>{}</string>\n"
      "</dict>\n"
      "</plist>",
      kLaunchAgentLabel, escape_plist_xml(program_path), escape_plist_xml(out_log),
      escape_plist_xml(err_log));
}

Result<std::string> current_executable_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{"current_exe: " + ec.message()};
  return utf8_sanitize(exe.string());
}

Result<bool> set_launch_at_login_blocking(bool enabled, const ExecutablePathFn& executable_path) {
  VSP_ASSIGN_OR_RETURN(fs::path plist, launch_agent_plist_path());
  std::error_code ec;
  if (!enabled) {
    if (fs::exists(fs::symlink_status(plist, ec))) {
      if (!fs::remove(plist, ec) && ec) return Error{"remove plist: " + ec.message()};
    }
    return false;
  }

  VSP_ASSIGN_OR_RETURN(std::string program, executable_path());
  VSP_ASSIGN_OR_RETURN(fs::path home, home_folder());
  const fs::path logs = home / "Library/Logs/Vesperly";
  fs::create_directories(logs, ec);
  if (ec) return Error{"mkdir LaunchAgent logs: " + ec.message()};
  const std::string out_log = utf8_sanitize((logs / "agent.out.log").string());
  const std::string err_log = utf8_sanitize((logs / "agent.err.log").string());
  VSP_RETURN_IF_ERROR(check_xml_text("program path", program));
  VSP_RETURN_IF_ERROR(check_xml_text("log path", out_log));
  const std::string text = launch_agent_plist_text(program, out_log, err_log);

  fs::create_directories(plist.parent_path(), ec);
  if (ec) return Error{"mkdir LaunchAgents: " + ec.message()};
  Status written = replace_file_atomically(plist, text);
  if (!written.ok()) return Error{"write plist: " + written.error()};
  return true;
}

Result<bool> get_launch_at_login_blocking() { return launch_agent_plist_exists(); }

}  // namespace vesperly
