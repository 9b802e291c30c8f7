#include "osascript_capture.h"

#include <cstdio>
#include <string_view>

#include "session_desktop.h"

namespace vesperly::macsim {
namespace {

bool has(std::string_view script, std::string_view needle) {
  return script.find(needle) != std::string_view::npos;
}

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// osascript prints a text result followed by a line feed; an empty result prints nothing.
int print_result(const std::string& text) {
  if (!text.empty()) print(text + "\n");
  return 0;
}

int syntax_error(std::string_view what) {
  std::fprintf(stderr, "0:0: syntax error: %.*s (-2741)\n", static_cast<int>(what.size()),
               what.data());
  return 1;
}

// The AppleScript string literal opening at script[open] (a double quote): \" and \\ are
// escapes, \n \t \r stand for their characters. Nothing when it is not closed.
std::optional<std::string> read_literal(std::string_view script, size_t open, size_t* end) {
  std::string text;
  for (size_t i = open + 1; i < script.size(); ++i) {
    char c = script[i];
    if (c == '"') {
      *end = i + 1;
      return text;
    }
    if (c == '\\' && i + 1 < script.size()) {
      char next = script[++i];
      text.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next);
      continue;
    }
    text.push_back(c);
  }
  return std::nullopt;
}

// The literal that follows `prefix` (which ends with a double quote).
std::optional<std::string> literal_after(std::string_view script, std::string_view prefix,
                                         size_t* end) {
  size_t at = script.find(prefix);
  if (at == std::string_view::npos) return std::nullopt;
  return read_literal(script, at + prefix.size() - 1, end);
}

class Fields {
 public:
  explicit Fields(bool clean) : clean_(clean) {}
  // What the script's clean_field handler makes of an application's text.
  std::string operator()(std::string text) const {
    if (!clean_) return text;
    for (char& c : text) {
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return text;
  }

 private:
  bool clean_;
};

int frontmost(const SessionDesktop& desktop, const Fields& field) {
  const SimProcess* front = desktop.frontmost();
  if (front == nullptr) {
    std::fputs(
        "execution error: System Events got an error: Can’t get application process 1 whose "
        "frontmost = true. Invalid index. (-1719)\n",
        stderr);
    return 1;
  }
  return print_result(field(front->name) + "\n" + std::to_string(front->pid) + "\n" +
                      field(front->bundle_id.value_or("missing value")));
}

int process_running(std::string_view script, const SessionDesktop& desktop) {
  size_t end = 0;
  auto name = literal_after(script, "(name of processes) contains \"", &end);
  if (!name) return syntax_error("Expected “\"” but found end of script.");
  if (script.find_first_not_of(" \t\r\n", end) != std::string_view::npos) {
    return syntax_error("Expected end of line but found more script.");
  }
  return print_result(desktop.app_running(*name) ? "true" : "false");
}

int process_list(const SessionDesktop& desktop, const Fields& field) {
  std::string names;
  for (const SimProcess& p : desktop.processes) {
    if (!p.app) continue;
    if (!names.empty()) names += ", ";
    names += field(p.name);
  }
  return print_result(names);
}

int window_list(const SessionDesktop& desktop, const Fields& field) {
  std::string text;
  for (const SimProcess& p : desktop.processes) {
    if (!p.app || !p.visible) continue;
    for (const SimWindow& w : p.windows) {
      if (w.minimized) continue;
      text += field(p.name) + "\t" + std::to_string(p.pid) + "\t" +
              (p.frontmost ? "true" : "false") + "\t" + field(w.title) + "\t" +
              std::to_string(w.x) + "," + std::to_string(w.y) + "\t" + std::to_string(w.w) + "," +
              std::to_string(w.h) + "\t" + field(p.bundle_id.value_or("")) + "\n";
    }
  }
  if (!text.empty()) text.pop_back();
  return print_result(text);
}

int front_document(const SessionDesktop& desktop, const Fields& field) {
  const SimProcess* front = desktop.frontmost();
  return print_result(front == nullptr ? "" : field(front->document.value_or("")));
}

int not_running(const std::string& app) {
  std::fprintf(stderr, "execution error: %s got an error: Application isn’t running. (-600)\n",
               app.c_str());
  return 1;
}

int browser_tab(std::string_view script, const SessionDesktop& desktop, const Fields& field) {
  size_t end = 0;
  auto browser = literal_after(script, "tell application \"", &end);
  if (!browser) return syntax_error("Expected “\"” but found end of script.");
  if (!desktop.app_running(*browser)) return not_running(*browser);
  // Safari's dictionary knows "current tab"; the Chromium family's knows "active tab".
  const bool safari = *browser == "Safari";
  if (safari != has(script, "current tab of front window")) {
    std::fprintf(stderr, "syntax error: Expected class name but found identifier. (-2741)\n");
    return 1;
  }
  auto tab = desktop.browsers.find(*browser);
  if (tab == desktop.browsers.end() || tab->second.windows <= 0) return 0;
  return print_result(field(tab->second.url) + "\n" + field(tab->second.title));
}

int media(const SessionDesktop& desktop, const Fields& field) {
  if (!desktop.app_running("Spotify") || !desktop.spotify || desktop.spotify->state == "stopped") {
    return 0;
  }
  const SimMedia& m = *desktop.spotify;
  return print_result(field(m.track) + "\n" + field(m.artist) + "\n" + field(m.album));
}

}  // namespace

std::optional<int> answer_capture_script(const Invocation& call, const std::string& script) {
  enum class Kind {
    kNone,
    kPreflight,
    kLock,
    kWindows,
    kDocument,
    kFront,
    kRunning,
    kList,
    kTab,
    kMedia
  };
  Kind kind = Kind::kNone;
  if (has(script, "CGPreflightListenEventAccess")) {
    kind = Kind::kPreflight;
  } else if (has(script, "CGSessionCopyCurrentDictionary")) {
    kind = Kind::kLock;
  } else if (has(script, "AXMinimized") && has(script, "AXPosition")) {
    kind = Kind::kWindows;
  } else if (has(script, "AXDocument")) {
    kind = Kind::kDocument;
  } else if (has(script, "frontmost is true") && has(script, "unix id")) {
    kind = Kind::kFront;
  } else if (has(script, "(name of processes) contains")) {
    kind = Kind::kRunning;
  } else if (has(script, "name of every application process")) {
    kind = Kind::kList;
  } else if (has(script, "tell application \"Spotify\"") && has(script, "player state")) {
    kind = Kind::kMedia;
  } else if (has(script, "tell application \"") && (has(script, "active tab of front window") ||
                                                    has(script, "current tab of front window"))) {
    kind = Kind::kTab;
  }
  if (kind == Kind::kNone) return std::nullopt;

  auto desktop = load_session_desktop(call.home);
  if (!desktop.ok()) {
    std::fprintf(stderr, "vesperly-macsim: osascript: %s\n", desktop.error().c_str());
    return 1;
  }
  const Fields field(has(script, "my clean_field("));
  switch (kind) {
    case Kind::kPreflight:
      return print_result(desktop->input_monitoring ? "true" : "false");
    case Kind::kLock:
      return print_result(desktop->screen_locked ? "1" : "0");
    case Kind::kWindows:
      return window_list(*desktop, field);
    case Kind::kDocument:
      return front_document(*desktop, field);
    case Kind::kFront:
      return frontmost(*desktop, field);
    case Kind::kRunning:
      return process_running(script, *desktop);
    case Kind::kList:
      return process_list(*desktop, field);
    case Kind::kTab:
      return browser_tab(script, *desktop, field);
    case Kind::kMedia:
      return media(*desktop, field);
    case Kind::kNone:
      break;
  }
  return std::nullopt;
}

}  // namespace vesperly::macsim
