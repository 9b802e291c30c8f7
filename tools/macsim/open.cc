// open: URLs, files and applications, answered from desktop.json's "applications" (the bundles
// that LaunchServices knows) and recorded in MACSIM_HOME/opened.log, one JSON line per item
// opened. Only the options the product can use are simulated; formats in README.md.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "desktop_document.h"
#include "opened_log.h"
#include "state.h"
#include "tools.h"

namespace vesperly::macsim {
namespace {

using nlohmann::json;

// Schemes that have a default handler on the simulated Mac.
constexpr const char* kHandledSchemes[] = {"http", "https", "mailto",
                                           "file", "ftp",   "x-apple.systempreferences"};

int usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "open: %s\n", problem.c_str());
  std::fputs("Usage: open [-R] [-g] [-n] [-W] [-a <application>] [filenames] [--args arguments]\n",
             stderr);
  return 1;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string without_app_suffix(std::string name) {
  if (name.size() >= 4 && lower(name.substr(name.size() - 4)) == ".app") {
    name.resize(name.size() - 4);
  }
  return name;
}

// The scheme of a URL ("https" of "https://x"), none when the text is not a URL.
std::optional<std::string> url_scheme(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return lower(text.substr(0, colon));
}

Result<std::vector<std::string>> applications(const std::filesystem::path& home) {
  auto document = read_desktop_document(home);
  if (!document.ok()) return Error{document.error()};
  std::vector<std::string> paths;
  if (!*document || !(*document)->is_object()) return paths;
  auto it = (*document)->find("applications");
  if (it == (*document)->end()) return paths;
  const char* user_home = std::getenv("HOME");
  if (!it->is_array()) return Error{"desktop.json: applications must be of another kind"};
  for (const json& item : *it) {
    if (!item.is_string()) return Error{"desktop.json: applications must be of another kind"};
    std::string path = item.get<std::string>();
    if (path.rfind("~/", 0) == 0 && user_home != nullptr) path = user_home + path.substr(1);
    paths.push_back(path);
  }
  return paths;
}

}  // namespace

int run_open(const Invocation& call) {
  bool reveal = false;
  std::optional<std::string> application;
  std::vector<std::string> operands;
  const auto& a = call.args;
  size_t i = 0;
  for (; i < a.size(); ++i) {
    const std::string& arg = a[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--args") break;
    if (arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    for (size_t k = 1; k < arg.size(); ++k) {
      char letter = arg[k];
      if (letter == 'R') {
        reveal = true;
      } else if (letter == 'g' || letter == 'n' || letter == 'W') {
        // background, new instance, wait: nothing to simulate
      } else if (letter == 'a') {
        if (k + 1 < arg.size()) {
          application = arg.substr(k + 1);
        } else if (i + 1 < a.size()) {
          application = a[++i];
        } else {
          return usage("option requires an argument -- a");
        }
        break;
      } else {
        return usage(std::string("invalid option -- ") + letter);
      }
    }
  }
  for (; i < a.size() && a[i] != "--args"; ++i) operands.push_back(a[i]);

  auto known = applications(call.home);
  if (!known.ok()) {
    std::fprintf(stderr, "vesperly-macsim: open: %s\n", known.error().c_str());
    return 1;
  }
  std::optional<std::string> app_path;
  if (application) {
    const std::string wanted = lower(without_app_suffix(*application));
    for (const std::string& path : *known) {
      std::string base = std::filesystem::path(path).filename().string();
      if (path == *application || lower(without_app_suffix(base)) == wanted) {
        app_path = path;
        break;
      }
    }
    if (!app_path) {
      std::fprintf(stderr, "Unable to find application named '%s'\n", application->c_str());
      return 1;
    }
  }
  if (operands.empty()) {
    if (!app_path) return usage("");
    Status logged = record_opened(call.home, reveal ? "reveal" : "application", *app_path);
    if (!logged.ok()) {
      std::fprintf(stderr, "vesperly-macsim: open: %s\n", logged.error().c_str());
      return 1;
    }
    return 0;
  }
  int status = 0;
  for (const std::string& operand : operands) {
    std::string kind, target = operand;
    if (auto scheme = url_scheme(operand)) {
      bool handled = false;
      for (const char* s : kHandledSchemes) handled = handled || *scheme == s;
      if (!handled) {
        std::fprintf(stderr, "LSOpenURLsWithRole() failed with error -10814 for the URL %s.\n",
                     operand.c_str());
        status = 1;
        continue;
      }
      kind = reveal ? "reveal" : "url";
    } else {
      std::error_code ec;
      std::filesystem::path path = std::filesystem::absolute(operand, ec);
      if (ec || !std::filesystem::exists(path, ec)) {
        std::fprintf(stderr, "The file %s does not exist.\n", path.string().c_str());
        status = 1;
        continue;
      }
      kind = reveal ? "reveal" : "file";
      target = path.string();
    }
    Status logged = record_opened(call.home, kind, target);
    if (!logged.ok()) {
      std::fprintf(stderr, "vesperly-macsim: open: %s\n", logged.error().c_str());
      return 1;
    }
  }
  return status;
}

}  // namespace vesperly::macsim
