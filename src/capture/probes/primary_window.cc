#include "capture/probes/primary_window.h"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <set>

#include "base/json_text.h"
#include "base/utf8.h"
#include "capture/core/capture_debug_log.h"
#include "rules/workflow_classification.h"

namespace vesperly {
namespace {

bool has_text_member(const std::optional<BlockMetadata>& metadata, const char* key) {
  if (!metadata) return false;
  auto text = block_metadata_text(*metadata, key);
  return text && !text->empty();
}

bool is_strong_app(std::string_view name) {
  return is_code_editor_app(name) || is_terminal_app(name) || name == "Xcode" || name == "kitty" ||
         name == "Hyper" || is_notes_app(name) || is_design_app(name) ||
         is_database_tool_app(name) || is_api_client_app(name) || is_git_client_app(name) ||
         is_office_app(name);
}

int64_t window_area(const std::optional<BlockMetadata>& metadata) {
  if (!metadata || !metadata->window.bounds) return 0;
  const WindowBounds& bounds = *metadata->window.bounds;
  int64_t area = 0;
  // Bounds come from outside; a product that does not fit says nothing about the window.
  if (__builtin_mul_overflow(bounds.w, bounds.h, &area)) return 0;
  return area;
}

size_t distinct_screens(const std::vector<CaptureSnapshot>& snapshots) {
  std::set<int32_t> screens;
  for (const CaptureSnapshot& s : snapshots) screens.insert(s.screen_index);
  return screens.size();
}

std::string primary_display_id(const std::optional<BlockMetadata>& metadata) {
  if (metadata && metadata->window.display_id) return *metadata->window.display_id;
  return "unknown";
}

// A member the program writes but does not type, as its stored text.
void keep_text(BlockMetadata& metadata, std::string_view name, std::string_view text) {
  std::string value;
  append_json_string(text, value);
  set_kept_member(metadata, name, std::move(value));
}

void keep_flag(BlockMetadata& metadata, std::string_view name, bool flag) {
  set_kept_member(metadata, name, flag ? "true" : "false");
}

void keep_count(BlockMetadata& metadata, std::string_view name, size_t count) {
  set_kept_member(metadata, name, std::to_string(count));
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
  const std::optional<BlockMetadata>& original = snapshots[primary].metadata;
  // The choice's own copy is extended in place: the metadata is the largest part of a snapshot
  // and is copied once per tick, not twice.
  BlockMetadata metadata =
      choice.snapshot.metadata ? std::move(*choice.snapshot.metadata) : BlockMetadata{};

  if (snapshots.size() >= 2) {
    metadata.visible_contexts =
        Shared<std::vector<VisibleContextSummary>>(to_visible_windows(snapshots));
    erase_kept_member(metadata, "visibleContexts");
    const size_t screens = distinct_screens(snapshots);
    const int32_t primary_screen = snapshots[primary].screen_index;
    bool secondary = false;
    for (const CaptureSnapshot& s : snapshots) {
      if (!s.is_frontmost_window && s.screen_index != primary_screen) secondary = true;
    }
    keep_count(metadata, "visibleWindowCount", snapshots.size());
    keep_count(metadata, "visibleScreenCount", screens);
    keep_flag(metadata, "multiWindowActive", snapshots.size() != 1);
    keep_flag(metadata, "multiScreenActive", screens >= 2);
    keep_text(metadata, "primaryDisplayId", primary_display_id(original));
    keep_count(metadata, "visibleDisplayCount", screens);
    keep_flag(metadata, "hadSecondaryWindows", secondary);
  }
  keep_text(metadata, "primarySelectionMode", mode);
  keep_text(metadata, "primarySelectionReason", reason);
  keep_text(metadata, "frontmostSourceType", frontmost.source_type);
  if (frontmost.app_name) keep_text(metadata, "frontmostAppName", *frontmost.app_name);
  choice.snapshot.metadata = std::move(metadata);

  capture_debug_log(
      fmt::format("primary selected source={} app={} frontmost_app={} mode={} reason={}",
                  choice.snapshot.source_type, choice.snapshot.app_name.value_or(""),
                  frontmost.app_name.value_or(""), mode, reason));
  return choice;
}

}  // namespace vesperly
