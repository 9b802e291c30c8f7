#include "capture/probes/primary_window.h"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <set>

#include "base/utf8.h"
#include "capture/core/capture_debug_log.h"
#include "rules/workflow_classification.h"

namespace vesperly {
namespace {

using nlohmann::json;

bool has_text_member(const std::optional<json>& metadata, const char* key) {
  if (!metadata || !metadata->is_object()) return false;
  auto it = metadata->find(key);
  return it != metadata->end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

bool is_strong_app(std::string_view name) {
  return is_code_editor_app(name) || is_terminal_app(name) || name == "Xcode" || name == "kitty" ||
         name == "Hyper" || is_notes_app(name) || is_design_app(name) ||
         is_database_tool_app(name) || is_api_client_app(name) || is_git_client_app(name) ||
         is_office_app(name);
}

std::optional<int64_t> signed_integer(const json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

int64_t window_area(const std::optional<json>& metadata) {
  if (!metadata || !metadata->is_object()) return 0;
  auto bounds = metadata->find("windowBounds");
  if (bounds == metadata->end() || !bounds->is_object()) return 0;
  auto w = bounds->find("w");
  auto h = bounds->find("h");
  if (w == bounds->end() || h == bounds->end()) return 0;
  auto width = signed_integer(*w);
  auto height = signed_integer(*h);
  if (!width || !height) return 0;
  int64_t area = 0;
  // Bounds come from outside; a product that does not fit says nothing about the window.
  if (__builtin_mul_overflow(*width, *height, &area)) return 0;
  return area;
}

size_t distinct_screens(const std::vector<CaptureSnapshot>& snapshots) {
  std::set<int32_t> screens;
  for (const CaptureSnapshot& s : snapshots) screens.insert(s.screen_index);
  return screens.size();
}

std::string primary_display_id(const std::optional<json>& metadata) {
  if (metadata && metadata->is_object()) {
    auto it = metadata->find("displayId");
    if (it != metadata->end() && it->is_string()) return it->get<std::string>();
  }
  return "unknown";
}

}  // namespace

VisibleContextRank rank_visible_context(size_t index, const CaptureSnapshot& snapshot) {
  VisibleContextRank rank;
  rank.index = index;
  if (snapshot.source_type == "browser") {
    rank.strength = 0;
  } else if (has_text_member(snapshot.metadata, "cwd") ||
             has_text_member(snapshot.metadata, "documentPath") ||
             has_text_member(snapshot.metadata, "workspaceHint") ||
             has_text_member(snapshot.metadata, "appWorkspace")) {
    rank.strength = 3;
  } else {
    const std::string_view app = snapshot.app_name ? *snapshot.app_name : std::string_view();
    if (is_strong_app(app)) {
      rank.strength = 3;
    } else if (is_meeting_app(app) || is_chat_app(app) || is_mail_app(app)) {
      rank.strength = 2;
    } else {
      rank.strength = 1;
    }
  }
  rank.area = window_area(snapshot.metadata);
  rank.has_title = snapshot.title && !trim_unicode_white_space(*snapshot.title).empty();
  return rank;
}

PrimaryChoice choose_primary_snapshot(const std::vector<CaptureSnapshot>& snapshots,
                                      bool extension_seen_recently) {
  size_t front = 0;
  for (size_t i = 0; i < snapshots.size(); ++i) {
    if (snapshots[i].is_frontmost_window) {
      front = i;
      break;
    }
  }
  const CaptureSnapshot& frontmost = snapshots[front];

  size_t primary = front;
  std::string mode = "frontmost_window";
  std::string reason = "frontmost_window";
  if (extension_seen_recently && frontmost.source_type == "browser") {
    std::optional<VisibleContextRank> best;
    for (size_t i = 0; i < snapshots.size(); ++i) {
      const CaptureSnapshot& s = snapshots[i];
      if (i == front || s.source_type == "browser" || s.excluded ||
          s.screen_index == frontmost.screen_index) {
        continue;
      }
      VisibleContextRank rank = rank_visible_context(i, s);
      // On a complete tie the later window wins.
      if (!best || rank.key() >= best->key()) best = rank;
    }
    if (best) {
      primary = best->index;
      mode = "native_visible_context";
      reason = "extension_connected_browser_frontmost";
    }
  }

  PrimaryChoice choice{snapshots[primary], front, mode, reason};
  const std::optional<json>& original = snapshots[primary].metadata;
  // The choice's own copy is extended in place: the metadata is the largest part of a snapshot
  // and is copied once per tick, not twice.
  json metadata = choice.snapshot.metadata && choice.snapshot.metadata->is_object()
                      ? std::move(*choice.snapshot.metadata)
                      : json::object();

  if (snapshots.size() >= 2) {
    auto visible = serialize_visible_window(to_visible_windows(snapshots));
    if (visible.ok()) metadata["visibleContexts"] = std::move(visible).value();
    const size_t screens = distinct_screens(snapshots);
    const int32_t primary_screen = snapshots[primary].screen_index;
    bool secondary = false;
    for (const CaptureSnapshot& s : snapshots) {
      if (!s.is_frontmost_window && s.screen_index != primary_screen) secondary = true;
    }
    metadata["visibleWindowCount"] = snapshots.size();
    metadata["visibleScreenCount"] = screens;
    metadata["multiWindowActive"] = snapshots.size() != 1;
    metadata["multiScreenActive"] = screens >= 2;
    metadata["primaryDisplayId"] = primary_display_id(original);
    metadata["visibleDisplayCount"] = screens;
    metadata["hadSecondaryWindows"] = secondary;
  }
  metadata["primarySelectionMode"] = mode;
  metadata["primarySelectionReason"] = reason;
  metadata["frontmostSourceType"] = frontmost.source_type;
  if (frontmost.app_name) metadata["frontmostAppName"] = *frontmost.app_name;
  choice.snapshot.metadata = std::move(metadata);

  capture_debug_log(
      fmt::format("primary selected source={} app={} frontmost_app={} mode={} reason={}",
                  choice.snapshot.source_type, choice.snapshot.app_name.value_or(""),
                  frontmost.app_name.value_or(""), mode, reason));
  return choice;
}

}  // namespace vesperly
