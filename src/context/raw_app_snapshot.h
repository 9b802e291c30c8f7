// RawAppSnapshot: one raw observation of one application window (who the application is, what
// its window shows, what the accessibility tree of the front window says, how deep the capture
// could look), with its JSON value form and the strict reader of that form. Everything the
// resolver decides is derived from it.
// Thread-safety: plain values owning their texts; the functions are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "metadata/vocabulary.h"

namespace vesperly {

// Distinct, trimmed, non-blank texts in first-seen order (ASCII case ignored for distinctness).
struct AccessibilitySnapshot {
  std::vector<std::string> headings;
  std::vector<std::string> breadcrumbs;
  std::vector<std::string> selected_sidebar_items;
  std::vector<std::string> selected_tabs;
  std::vector<std::string> visible_labels;
  std::vector<std::string> menu_items;
  std::vector<std::string> roles_present;

  bool operator==(const AccessibilitySnapshot&) const = default;
};

// The builder's caps of the seven lists; a list read from JSON may be longer.
inline constexpr size_t kHeadingsCap = 8;
inline constexpr size_t kBreadcrumbsCap = 8;
inline constexpr size_t kSelectedSidebarItemsCap = 8;
inline constexpr size_t kSelectedTabsCap = 8;
inline constexpr size_t kVisibleLabelsCap = 24;
inline constexpr size_t kMenuItemsCap = 8;
inline constexpr size_t kRolesPresentCap = 20;

// At least one member is present when built; each present text is trimmed and non-empty.
struct FocusedElementSnapshot {
  std::optional<std::string> role;
  std::optional<std::string> label;
  std::optional<std::string> value_hint;
  std::optional<std::string> placeholder;

  bool operator==(const FocusedElementSnapshot&) const = default;
};

struct RawAppSnapshot {
  int64_t captured_at_ms = 0;
  std::string app_name;
  std::optional<std::string> process_name;
  std::optional<std::string> bundle_id;
  std::optional<std::string> executable_path;
  std::optional<AppFamily> app_family;
  std::optional<BrowserEngine> engine;
  std::optional<uint32_t> pid;
  std::optional<std::string> window_title;
  std::optional<std::string> url;
  std::optional<std::string> domain;
  std::optional<std::string> document_path;
  std::optional<std::string> cwd;
  AccessibilitySnapshot accessibility;
  std::optional<FocusedElementSnapshot> focused_element;
  bool privacy_mode = false;
  CaptureLevel capture_level = CaptureLevel::kDomainOnly;

  // Defined in raw_app_snapshot.cc: the copies and moves of its texts and accessibility lists
  // would otherwise be written again in every unit that passes a snapshot by value.
  RawAppSnapshot();
  RawAppSnapshot(const RawAppSnapshot&);
  RawAppSnapshot(RawAppSnapshot&&) noexcept;
  RawAppSnapshot& operator=(const RawAppSnapshot&);
  RawAppSnapshot& operator=(RawAppSnapshot&&) noexcept;
  ~RawAppSnapshot();

  bool operator==(const RawAppSnapshot&) const;
};

// Appends the trimmed label unless it is absent, blank, already in the list (ASCII case
// ignored) or the list holds `cap` entries.
void push_unique_label(std::vector<std::string>& list, std::optional<std::string_view> label,
                       size_t cap);

// The value form (metadata member "rawContext"): every member written, absent ones as null.
nlohmann::json raw_app_snapshot_to_json(const RawAppSnapshot& snapshot);
nlohmann::json accessibility_snapshot_to_json(const AccessibilitySnapshot& accessibility);
nlohmann::json focused_element_snapshot_to_json(const FocusedElementSnapshot& focused);
// The text of the value form, appended to `out`: the bytes json_text writes for
// raw_app_snapshot_to_json of the same snapshot.
void append_raw_app_snapshot_value(const RawAppSnapshot& snapshot, std::string& out);

// Strict readers: an object by member names (others ignored) or an array of exactly the member
// values in member order; any failure fails the whole record.
Result<RawAppSnapshot> read_raw_app_snapshot(const nlohmann::json& value);
Result<AccessibilitySnapshot> read_accessibility_snapshot(const nlohmann::json& value);
Result<FocusedElementSnapshot> read_focused_element_snapshot(const nlohmann::json& value);

}  // namespace vesperly
