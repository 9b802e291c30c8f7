// The strict readers of a raw snapshot's value form, member by member through RecordFields.
#include <array>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "context/raw_app_snapshot.h"
#include "metadata/record_fields.h"

namespace vesperly {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 7> kAccessibilityMembers = {
    "headings",      "breadcrumbs", "selectedSidebarItems", "selectedTabs",
    "visibleLabels", "menuItems",   "rolesPresent"};
constexpr std::array<std::string_view, 4> kFocusedMembers = {"role", "label", "valueHint",
                                                             "placeholder"};
constexpr std::array<std::string_view, 17> kSnapshotMembers = {
    "capturedAtMs", "appName",      "processName", "bundleId",      "executablePath",
    "appFamily",    "engine",       "pid",         "windowTitle",   "url",
    "domain",       "documentPath", "cwd",         "accessibility", "focusedElement",
    "privacyMode",  "captureLevel"};

}  // namespace

Result<AccessibilitySnapshot> read_accessibility_snapshot(const json& value) {
  VSP_ASSIGN_OR_RETURN(RecordFields f,
                       RecordFields::open(value, kAccessibilityMembers, "accessibility"));
  AccessibilitySnapshot a;
  VSP_ASSIGN_OR_RETURN(a.headings, f.text_list(0));
  VSP_ASSIGN_OR_RETURN(a.breadcrumbs, f.text_list(1));
  VSP_ASSIGN_OR_RETURN(a.selected_sidebar_items, f.text_list(2));
  VSP_ASSIGN_OR_RETURN(a.selected_tabs, f.text_list(3));
  VSP_ASSIGN_OR_RETURN(a.visible_labels, f.text_list(4));
  VSP_ASSIGN_OR_RETURN(a.menu_items, f.text_list(5));
  VSP_ASSIGN_OR_RETURN(a.roles_present, f.text_list(6));
  return a;
}

Result<FocusedElementSnapshot> read_focused_element_snapshot(const json& value) {
  VSP_ASSIGN_OR_RETURN(RecordFields f,
                       RecordFields::open(value, kFocusedMembers, "focusedElement"));
  FocusedElementSnapshot focused;
  VSP_ASSIGN_OR_RETURN(focused.role, f.optional_text(0));
  VSP_ASSIGN_OR_RETURN(focused.label, f.optional_text(1));
  VSP_ASSIGN_OR_RETURN(focused.value_hint, f.optional_text(2));
  VSP_ASSIGN_OR_RETURN(focused.placeholder, f.optional_text(3));
  return focused;
}

Result<RawAppSnapshot> read_raw_app_snapshot(const json& value) {
  VSP_ASSIGN_OR_RETURN(RecordFields f, RecordFields::open(value, kSnapshotMembers, "rawContext"));
  RawAppSnapshot s;
  VSP_ASSIGN_OR_RETURN(s.captured_at_ms, f.int64(0));
  VSP_ASSIGN_OR_RETURN(s.app_name, f.text(1));
  VSP_ASSIGN_OR_RETURN(s.process_name, f.optional_text(2));
  VSP_ASSIGN_OR_RETURN(s.bundle_id, f.optional_text(3));
  VSP_ASSIGN_OR_RETURN(s.executable_path, f.optional_text(4));
  VSP_ASSIGN_OR_RETURN(s.app_family, f.optional_enumeration<AppFamily>(5));
  VSP_ASSIGN_OR_RETURN(s.engine, f.optional_enumeration<BrowserEngine>(6));
  VSP_ASSIGN_OR_RETURN(s.pid, f.optional_uint32(7));
  VSP_ASSIGN_OR_RETURN(s.window_title, f.optional_text(8));
  VSP_ASSIGN_OR_RETURN(s.url, f.optional_text(9));
  VSP_ASSIGN_OR_RETURN(s.domain, f.optional_text(10));
  VSP_ASSIGN_OR_RETURN(s.document_path, f.optional_text(11));
  VSP_ASSIGN_OR_RETURN(s.cwd, f.optional_text(12));
  VSP_ASSIGN_OR_RETURN(const json* accessibility, f.required(13));
  VSP_ASSIGN_OR_RETURN(s.accessibility, read_accessibility_snapshot(*accessibility));
  if (const json* focused = f.get(14); focused != nullptr && !focused->is_null()) {
    VSP_ASSIGN_OR_RETURN(FocusedElementSnapshot read, read_focused_element_snapshot(*focused));
    s.focused_element = std::move(read);
  }
  VSP_ASSIGN_OR_RETURN(s.privacy_mode, f.boolean(15));
  VSP_ASSIGN_OR_RETURN(s.capture_level, f.enumeration<CaptureLevel>(16));
  return s;
}

}  // namespace vesperly
