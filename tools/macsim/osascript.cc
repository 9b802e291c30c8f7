// osascript: `osascript -e STATEMENT [-e STATEMENT ...]`, the statements joined by line feeds
// into one script. The script is recognised by what it asks for: the accessibility scripts here,
// then the capture side's (osascript_capture.h). Anything else fails as osascript fails on a
// script it cannot run, so a test never mistakes a missing answer for an empty one.

#include <cstdio>
#include <string>
#include <string_view>

#include "accessibility_desktop.h"
#include "opened_log.h"
#include "options.h"
#include "osascript_capture.h"
#include "tools.h"

namespace vesperly::macsim {
namespace {

constexpr size_t kMaxWindowItems = 36;

bool has(std::string_view script, std::string_view needle) {
  return script.find(needle) != std::string_view::npos;
}

std::string text(const std::optional<std::string>& value) { return value.value_or(""); }

// osascript prints a text result followed by a line feed; an empty result prints nothing.
int print_result(const std::string& result) {
  if (!result.empty()) std::printf("%s\n", result.c_str());
  return 0;
}

int no_front_process() {
  std::fputs(
      "execution error: System Events got an error: Can’t get application process 1 whose "
      "frontmost = true. Invalid index. (-1719)\n",
      stderr);
  return 1;
}

// The focused-element script: role, description (or title when it is empty), value,
// placeholder, one a line. Without a focused element the script's own error branch answers "".
int focused_element(const FrontAccessibility& front) {
  if (!front.has_front_process) return no_front_process();
  if (!front.focused) return print_result("");
  const SimUiElement& e = *front.focused;
  std::string label = text(e.description);
  if (label.empty()) label = text(e.title);
  return print_result(text(e.role) + "\n" + label + "\n" + text(e.value) + "\n" +
                      text(e.placeholder));
}

// The window-contents script: the first 36 items, one line each with role, selected flag, title
// (or name when the title is empty), description and value, tab-separated.
int window_items(const FrontAccessibility& front) {
  if (!front.has_front_process) return no_front_process();
  if (!front.has_front_window) return print_result("");
  std::string answer;
  for (size_t i = 0; i < front.window_items.size() && i < kMaxWindowItems; ++i) {
    const SimUiElement& e = front.window_items[i];
    std::string title = text(e.title);
    if (title.empty()) title = text(e.name);
    if (i > 0) answer += "\n";
    answer += text(e.role) + "\t" + text(e.selected) + "\t" + title + "\t" + text(e.description) +
              "\t" + text(e.value);
  }
  return print_result(answer);
}

std::optional<int> answer_accessibility_script(const Invocation& call, const std::string& script) {
  const bool focused = has(script, "AXFocusedUIElement");
  const bool items = has(script, "entire contents of front window") && has(script, "AXSelected");
  if (!focused && !items) return std::nullopt;
  auto front = load_front_accessibility(call.home);
  if (!front.ok()) {
    std::fprintf(stderr, "vesperly-macsim: osascript: %s\n", front.error().c_str());
    return 1;
  }
  return focused ? focused_element(*front) : window_items(*front);
}

// `tell application "System Settings" to reveal anchor "A" of pane id "P"` (then usually
// `... to activate`): the pane is recorded as opened at that anchor; the script prints nothing.
std::optional<int> answer_settings_script(const Invocation& call, const std::string& script) {
  const std::string tell = "tell application \"System Settings\" to reveal anchor \"";
  size_t at = script.find(tell);
  if (at == std::string::npos) return std::nullopt;
  at += tell.size();
  size_t anchor_end = script.find('"', at);
  const std::string pane_prefix = "\" of pane id \"";
  if (anchor_end == std::string::npos ||
      script.compare(anchor_end, pane_prefix.size(), pane_prefix) != 0) {
    std::fputs("syntax error: Expected end of line but found identifier. (-2741)\n", stderr);
    return 1;
  }
  const std::string anchor = script.substr(at, anchor_end - at);
  size_t pane_start = anchor_end + pane_prefix.size();
  size_t pane_end = script.find('"', pane_start);
  if (pane_end == std::string::npos) {
    std::fputs("syntax error: Expected end of line but found identifier. (-2741)\n", stderr);
    return 1;
  }
  const std::string pane = script.substr(pane_start, pane_end - pane_start);
  Status logged = record_opened(call.home, "settings", pane + "?" + anchor);
  if (!logged.ok()) {
    std::fprintf(stderr, "vesperly-macsim: osascript: %s\n", logged.error().c_str());
    return 1;
  }
  return 0;
}

int usage() {
  std::fputs(
      "usage: osascript [-l language] [-e script] [-i] [-s {ehso}] [programfile] "
      "[argument ...]\n",
      stderr);
  return 1;
}

}  // namespace

int run_osascript(const Invocation& call) {
  ParsedOptions parsed = parse_options(call.args, 0, "e:l:is:");
  if (parsed.error) {
    std::fprintf(stderr, "osascript: %s\n", parsed.error->c_str());
    return usage();
  }
  std::optional<std::string> script;
  for (const ParsedOption& option : parsed.options) {
    if (option.letter != 'e') continue;
    script = script ? *script + "\n" + option.value.value_or("") : option.value.value_or("");
  }
  if (!script) {
    if (parsed.operands.empty()) return usage();
    std::fprintf(stderr, "osascript: %s: No such file or directory\n",
                 parsed.operands.front().c_str());
    return 1;
  }
  if (auto answered = answer_settings_script(call, *script)) return *answered;
  if (auto answered = answer_accessibility_script(call, *script)) return *answered;
  if (auto answered = answer_capture_script(call, *script)) return *answered;
  const std::string first_line = script->substr(0, script->find('\n'));
  std::fprintf(stderr, "execution error: the simulator does not answer this script: %s (-1708)\n",
               first_line.c_str());
  return 1;
}

}  // namespace vesperly::macsim
