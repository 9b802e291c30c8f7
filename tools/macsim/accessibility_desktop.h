// The accessibility tree of the simulated desktop's frontmost application process: its focused
// element and the items of its front window, as members of that process in
// MACSIM_HOME/desktop.json (format in README.md). The front process is the one
// session_desktop.h names; these members ride on its entry.
// Thread-safety: no process-wide state; each call reads the file under a shared flock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace vesperly::macsim {

// Attribute values as AppleScript's "as text" gives them; an absent attribute is nothing.
struct SimUiElement {
  std::optional<std::string> role;         // AXRole
  std::optional<std::string> selected;     // AXSelected: "true" or "false" as AppleScript writes
  std::optional<std::string> title;        // AXTitle
  std::optional<std::string> name;         // the element's name, used when the title is empty
  std::optional<std::string> description;  // AXDescription
  std::optional<std::string> value;        // AXValue
  std::optional<std::string> placeholder;  // AXPlaceholderValue
};

struct FrontAccessibility {
  bool has_front_process = false;
  // The front process has a front window (a window that is not minimised).
  bool has_front_window = false;
  std::optional<SimUiElement> focused;
  std::vector<SimUiElement> window_items;  // "entire contents of front window", in order
};

Result<FrontAccessibility> load_front_accessibility(const std::filesystem::path& home);

}  // namespace vesperly::macsim
