// Who an application is: its display name, and the runtime family and web engine it is built on,
// found from its bundle identifier and from its bundle on disk (frameworks and property list).
// Nothing is cached: every call looks at the file system again.
// Thread-safety: no state; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "metadata/vocabulary.h"

namespace vesperly {

struct AppProfile {
  std::string name;
  std::optional<BrowserEngine> engine;
  AppFamily family = AppFamily::kUnknown;
};

// The profile of one application; never fails (an unreadable bundle matches nothing).
AppProfile detect_app_family(std::string_view app_name, std::optional<std::string_view> bundle_id,
                             std::optional<std::string_view> executable_path,
                             std::optional<std::string_view> process_name);

// The display name of a well-known bundle identifier (exact match); nothing for an unknown
// identifier and for the browsers whose identifier deliberately maps to no name.
std::optional<std::string> known_app_by_bundle_id(std::optional<std::string_view> bundle_id);

// The display name for a process or application name: a fixed table of exact texts, otherwise
// the name without surrounding white space.
std::string canonical_app_name(std::string_view name);

// Whether BUNDLE/Contents/Frameworks/NAME exists for one of `names`.
bool bundle_has_framework(const std::optional<std::filesystem::path>& bundle,
                          std::span<const std::string_view> names);

// The nearest enclosing folder (the path itself included) whose extension is "app", in any
// ASCII case.
std::optional<std::filesystem::path> enclosing_app_bundle(std::string_view executable_path);

}  // namespace vesperly
