// The value form of a raw snapshot (metadata member "rawContext"): as a JSON tree, and streamed
// as the same text without one.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "context/raw_app_snapshot.h"
#include "metadata/json_members.h"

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

}  // namespace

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

}  // namespace vesperly
