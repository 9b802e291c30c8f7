#include "shell/desktop_export.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "shell/atomic_file.h"
#include "base/utf8.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 22> kReservedDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool is_reserved_character(char32_t cp) {
  if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
  switch (cp) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

// Replaces every `twice` by `once` until none is left.
void collapse(std::string& text, std::string_view twice, std::string_view once) {
  while (text.find(twice) != std::string::npos) {
    std::string next;
    for (size_t at = 0; at < text.size();) {
      if (text.compare(at, twice.size(), twice) == 0) {
        next += once;
        at += twice.size();
      } else {
        next += text[at++];
      }
    }
    text = std::move(next);
  }
}

std::string ascii_case(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string sanitize_export_file_name(std::string_view file_name) {
  const std::string clean = utf8_sanitize(file_name);
  std::string text;
  for (size_t at = 0; at < clean.size();) {
    Utf8Step step = decode_utf8_at(clean, at);
    if (is_reserved_character(step.code_point)) {
      text += '-';
    } else {
      text.append(clean, at, step.length);
    }
    at += step.length;
  }
  text = std::string(trim_unicode_white_space(text));
  collapse(text, "..", ".");
  text.erase(0, text.find_first_not_of('.') == std::string::npos ? text.size()
                                                                 : text.find_first_not_of('.'));
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  collapse(text, "--", "-");

  const std::string stem = ascii_case(text.substr(0, text.find('.')), true);
  bool reserved = false;
  for (std::string_view device : kReservedDeviceNames) reserved = reserved || stem == device;
  std::string name = reserved || text.empty() ? std::string(kDefaultExportStem) : text;

  const std::string lowered = ascii_case(name, false);
  if (lowered.size() < 4 || lowered.compare(lowered.size() - 4, 4, ".csv") != 0) name += ".csv";
  return name;
}

Result<std::string> save_text_to_desktop(const SaveDesktopTextInput& input) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) home = std::getenv("USERPROFILE");
  if (home == nullptr) return Error{"HOME directory is unavailable"};
  const fs::path desktop = fs::path(home) / "Desktop";
  std::error_code ec;
  fs::create_directories(desktop, ec);
  if (ec) return Error{"create_desktop_dir: " + ec.message()};

  const std::string name = sanitize_export_file_name(input.file_name);
  const fs::path target = desktop / name;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    return Error{"write_desktop_file: " + name + " is a symbolic link; it was left as it is"};
  }
  Status written = replace_file_atomically(target, input.content);
  if (!written.ok()) return Error{"write_desktop_file: " + written.error()};
  return utf8_sanitize(desktop.string() + "/" + name);
}

}  // namespace vesperly
