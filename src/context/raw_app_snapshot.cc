#include "context/raw_app_snapshot.h"

#include <array>

#include "base/utf8.h"
#include "context/text_fold.h"
#include "metadata/json_members.h"
#include "metadata/record_fields.h"

namespace vesperly {
namespace {

using nlohmann::json;

json text_or_null(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

template <typename Enum>
json enum_or_null(const std::optional<Enum>& value, std::string_view (*name)(Enum)) {
  return value ? json(std::string(name(*value))) : json(nullptr);
}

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

RawAppSnapshot::RawAppSnapshot() = default;
RawAppSnapshot::RawAppSnapshot(const RawAppSnapshot&) = default;
RawAppSnapshot::RawAppSnapshot(RawAppSnapshot&&) noexcept = default;
RawAppSnapshot& RawAppSnapshot::operator=(const RawAppSnapshot&) = default;
RawAppSnapshot& RawAppSnapshot::operator=(RawAppSnapshot&&) noexcept = default;
RawAppSnapshot::~RawAppSnapshot() = default;
bool RawAppSnapshot::operator==(const RawAppSnapshot&) const = default;

void push_unique_label(std::vector<std::string>& list, std::optional<std::string_view> label,
                       size_t cap) {
  if (!label) return;
  std::string_view trimmed = trim_unicode_white_space(*label);
  if (trimmed.empty() || list.size() >= cap) return;
  for (const std::string& entry : list) {
    if (equals_ignore_ascii_case(entry, trimmed)) return;
  }
  list.emplace_back(trimmed);
}

json accessibility_snapshot_to_json(const AccessibilitySnapshot& a) {
  return JsonMembers()
      .add("breadcrumbs", a.breadcrumbs)
      .add("headings", a.headings)
      .add("menuItems", a.menu_items)
      .add("rolesPresent", a.roles_present)
      .add("selectedSidebarItems", a.selected_sidebar_items)
      .add("selectedTabs", a.selected_tabs)
      .add("visibleLabels", a.visible_labels)
      .take();
}

json focused_element_snapshot_to_json(const FocusedElementSnapshot& f) {
  return JsonMembers()
      .add("label", text_or_null(f.label))
      .add("placeholder", text_or_null(f.placeholder))
      .add("role", text_or_null(f.role))
      .add("valueHint", text_or_null(f.value_hint))
      .take();
}

json raw_app_snapshot_to_json(const RawAppSnapshot& s) {
  return JsonMembers()
      .add("accessibility", accessibility_snapshot_to_json(s.accessibility))
      .add("appFamily", enum_or_null(s.app_family, &app_family_name))
      .add("appName", s.app_name)
      .add("bundleId", text_or_null(s.bundle_id))
      .add("captureLevel", std::string(capture_level_name(s.capture_level)))
      .add("capturedAtMs", s.captured_at_ms)
      .add("cwd", text_or_null(s.cwd))
      .add("documentPath", text_or_null(s.document_path))
      .add("domain", text_or_null(s.domain))
      .add("engine", enum_or_null(s.engine, &browser_engine_name))
      .add("executablePath", text_or_null(s.executable_path))
      .add("focusedElement", s.focused_element
                                 ? focused_element_snapshot_to_json(*s.focused_element)
                                 : json(nullptr))
      .add("pid", s.pid ? json(*s.pid) : json(nullptr))
      .add("privacyMode", s.privacy_mode)
      .add("processName", text_or_null(s.process_name))
      .add("url", text_or_null(s.url))
      .add("windowTitle", text_or_null(s.window_title))
      .take();
}

void append_raw_app_snapshot_value(const RawAppSnapshot& s, std::string& out) {
  // No member of a snapshot is a number with a fraction.
  JsonNumberMemo numbers;
  ValueTextWriter w(out, numbers);
  w.name("accessibility");
  {
    const AccessibilitySnapshot& a = s.accessibility;
    ValueTextWriter(out, numbers)
        .texts("breadcrumbs", a.breadcrumbs)
        .texts("headings", a.headings)
        .texts("menuItems", a.menu_items)
        .texts("rolesPresent", a.roles_present)
        .texts("selectedSidebarItems", a.selected_sidebar_items)
        .texts("selectedTabs", a.selected_tabs)
        .texts("visibleLabels", a.visible_labels)
        .close();
  }
  if (s.app_family) {
    w.text("appFamily", app_family_name(*s.app_family));
  } else {
    w.null("appFamily");
  }
  w.text("appName", s.app_name)
      .text("bundleId", s.bundle_id)
      .text("captureLevel", capture_level_name(s.capture_level))
      .integer("capturedAtMs", s.captured_at_ms)
      .text("cwd", s.cwd)
      .text("documentPath", s.document_path)
      .text("domain", s.domain);
  if (s.engine) {
    w.text("engine", browser_engine_name(*s.engine));
  } else {
    w.null("engine");
  }
  w.text("executablePath", s.executable_path);
  if (s.focused_element) {
    const FocusedElementSnapshot& f = *s.focused_element;
    w.name("focusedElement");
    ValueTextWriter(out, numbers)
        .text("label", f.label)
        .text("placeholder", f.placeholder)
        .text("role", f.role)
        .text("valueHint", f.value_hint)
        .close();
  } else {
    w.null("focusedElement");
  }
  if (s.pid) {
    w.integer("pid", static_cast<int64_t>(*s.pid));
  } else {
    w.null("pid");
  }
  w.boolean("privacyMode", s.privacy_mode)
      .text("processName", s.process_name)
      .text("url", s.url)
      .text("windowTitle", s.window_title)
      .close();
}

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
