#include "capture/tick/sampling_pass.h"

#include <set>

#include <fmt/format.h>

#include "base/utf8.h"
#include "capture/core/capture_environment.h"
#include "capture/core/capture_icons.h"
#include "capture/core/exclusions.h"
#include "capture/probes/browser_tables.h"
#include "capture/probes/frontmost_app.h"
#include "capture/probes/idle_time.h"
#include "capture/probes/pass_probes.h"
#include "capture/probes/window_list.h"
#include "capture/probes/window_placement.h"
#include "capture/probes/workspace_facts.h"
#include "capture/tick/browser_details.h"
#include "context/context_resolution.h"
#include "context/raw_snapshot_builder.h"
#include "metadata/vocabulary.h"

namespace vesperly {
namespace {

// What every snapshot of one pass shares.
struct Pass {
  const AppHandle& app;
  std::shared_ptr<CaptureEnvironment> env;
  // Null when the runtime knows no icon.
  std::shared_ptr<CaptureIcons> icons;
  // The favicon of a page's domain, through `icons`.
  FaviconLookup favicon;
  int64_t now = 0;
  CaptureLevel level = CaptureLevel::kDomainOnly;
  std::string level_name;
  const std::vector<std::string>& excluded_apps;
  const std::vector<std::string>& excluded_domains;
  PassProbes probes;
  // The idle reading of the caller's tick, taken before the pass.
  std::optional<IdleReading> idle;
  // Project folders found above the windows' paths, looked for once per pass.
  ProjectLookups projects;
  // The accessibility texts of the frontmost process, read for its first window. Both scripts
  // ask for the front window of the front process, so its other windows would get the same.
  std::optional<RawAppSnapshot> front_tree;
};

int64_t idle_or_zero(const Pass& pass) {
  if (pass.idle) return pass.idle->seconds.value_or(0);
  return read_idle_seconds().value_or(0);
}

std::optional<std::string> app_icon(Pass& pass, std::string_view app_name,
                                    std::optional<int64_t> pid) {
  if (!pass.icons) return std::nullopt;
  std::optional<int32_t> small_pid;
  if (pid && *pid <= INT32_MAX) small_pid = static_cast<int32_t>(*pid);
  return pass.icons->request_app_icon(pass.app, app_name, small_pid);
}

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

CaptureSnapshot private_placeholder(const Pass& pass) {
  CaptureSnapshot s;
  s.timestamp_ms = pass.now;
  s.source_type = "system";
  s.app_name = "Private Mode";
  s.capture_level = pass.level_name;
  s.idle_seconds = idle_or_zero(pass);
  s.is_private = true;
  s.is_frontmost_window = true;
  return s;
}

std::string window_key(const WindowSample& w) {
  return fmt::format("{}::{}::{}::{}::{}::{}::{}", w.pid, w.app_name, w.title, w.x, w.y, w.width,
                     w.height);
}

void add_media(MediaPart& media, PassProbes& probes) {
  const auto& track = probes.spotify_track();
  if (!track) return;
  auto set_once = [](std::optional<std::string>& member, const std::string& value) {
    if (!value.empty() && !member) member = value;
  };
  set_once(media.title, track->title);
  set_once(media.artist, track->artist);
  set_once(media.album, track->album);
}

CaptureSnapshot window_snapshot(Pass& pass, const WindowSample& w, int64_t idle) {
  std::string source_type = "app";
  const WindowRect rect{w.x, w.y, w.width, w.height};
  // Monitors come and go between windows as little as between passes; the list is read for
  // each window so a window is never placed on a screen that was unplugged meanwhile.
  std::optional<std::vector<MonitorInfo>> monitors;
  if (pass.env->monitors) monitors = pass.env->monitors->list_monitors();
  const ScreenPlacement placement = place_window(rect, monitors);

  std::optional<std::string> icon_url = app_icon(pass, w.app_name, w.pid);
  std::optional<std::string> domain;
  std::optional<std::string> title_slot;
  std::optional<std::string> browser_name;

  BlockMetadata metadata;
  WindowPart& window = metadata.window;
  window.process_id = w.pid;
  window.screen_index = placement.screen_index;
  window.screen_name = placement.screen_name;
  window.display_id = placement.display_id;
  window.is_frontmost = w.is_frontmost;
  window.bounds = WindowBounds{w.x, w.y, w.width, w.height};
  if (!w.title.empty()) window.title = w.title;
  window.identity = window_identity(w.pid, placement.display_id, rect);

  if (w.is_frontmost) add_workspace_facts(metadata.workspace, w.app_name, w.pid, pass.probes);

  const bool browser = is_browser_app(w.app_name);
  if (browser) {
    source_type = "browser";
    if (pass.level != CaptureLevel::kAppOnly) {
      PageFacts facts{metadata, domain, icon_url, title_slot, browser_name};
      if (w.is_frontmost) {
        add_front_page(pass.app, facts, w.app_name, pass.probes, *pass.env->clock,
                       pass.favicon);
      } else {
        add_background_page(facts, w.title, w.app_name, pass.favicon);
      }
    }
  } else if (w.app_name == "Spotify") {
    add_media(metadata.media, pass.probes);
  }

  std::optional<std::string> raw_title = title_slot;
  if (!raw_title && !trim_unicode_white_space(w.title).empty()) raw_title = w.title;
  const bool read_tree = w.is_frontmost && !pass.front_tree;
  RawAppSnapshot raw = build_raw_app_snapshot(
      pass.now, w.app_name, w.app_name, w.pid, view_of(w.bundle_id), std::nullopt, pass.level,
      /*privacy_mode=*/false, read_tree, raw_title, metadata.page.browser_url, domain,
      metadata.workspace.document_path, metadata.workspace.cwd);
  if (read_tree) {
    pass.front_tree = raw;
  } else if (w.is_frontmost) {
    raw.accessibility = pass.front_tree->accessibility;
    raw.focused_element = pass.front_tree->focused_element;
  }
  ResolutionRecords records;
  ContextResolution resolution = resolve_context_flat(std::move(raw), source_type, metadata,
                                                      title_slot, records, &pass.projects);

  CaptureSnapshot s;
  s.timestamp_ms = pass.now;
  s.source_type = std::move(source_type);
  s.app_name = browser_name ? *browser_name : w.app_name;
  s.domain = std::move(domain);
  s.title = std::move(title_slot);
  s.icon_url = std::move(icon_url);
  s.capture_level = pass.level_name;
  s.idle_seconds = idle;
  s.excluded = app_matches_exclusion(view_of(s.app_name), pass.excluded_apps) ||
               domain_matches_exclusion(view_of(s.domain), pass.excluded_domains);
  s.metadata = std::move(metadata);
  s.surface_kind = std::move(resolution.surface_kind);
  s.resolved_context = std::move(resolution.context);
  s.resolution_meta = std::move(resolution.meta);
  s.resolution_records = std::move(records);
  s.is_frontmost_window = w.is_frontmost;
  s.screen_index = placement.screen_index;
  s.screen_name = placement.screen_name;
  return s;
}

// The front application alone, when no window could be listed. The resolver is not run: there
// is no window to describe.
std::vector<CaptureSnapshot> front_app_fallback(Pass& pass) {
  std::optional<std::string> name = frontmost_app();
  const int64_t idle = idle_or_zero(pass);
  if (!name) return {};

  std::optional<std::string> icon_url = app_icon(pass, *name, std::nullopt);
  std::optional<std::string> domain;
  std::optional<std::string> title;
  std::optional<std::string> browser_name;
  BlockMetadata metadata;
  const bool browser = is_browser_app(*name);
  if (browser && pass.level != CaptureLevel::kAppOnly) {
    PageFacts facts{metadata, domain, icon_url, title, browser_name};
    add_front_page(pass.app, facts, *name, pass.probes, *pass.env->clock, pass.favicon,
                   FrontPageOptions{.normalize_favicon_domain = false});
  }

  CaptureSnapshot s;
  s.timestamp_ms = pass.now;
  s.source_type = browser ? "browser" : "app";
  s.app_name = browser_name ? *browser_name : *name;
  s.domain = std::move(domain);
  s.title = std::move(title);
  s.icon_url = std::move(icon_url);
  s.capture_level = pass.level_name;
  s.idle_seconds = idle;
  // Only the application is compared here, as the fallback reads no trustworthy domain of a
  // window of its own.
  s.excluded = app_matches_exclusion(*name, pass.excluded_apps);
  if (metadata != BlockMetadata{}) s.metadata = std::move(metadata);
  s.is_frontmost_window = true;
  std::vector<CaptureSnapshot> out;
  out.push_back(std::move(s));
  return out;
}

}  // namespace

Result<std::vector<CaptureSnapshot>> collect_window_snapshots(
    const AppHandle& app, std::string_view capture_level, bool private_mode,
    const std::vector<std::string>& excluded_apps,
    const std::vector<std::string>& excluded_domains, std::optional<IdleReading> tick_idle) {
  Pass pass{.app = app,
            .env = capture_environment(app),
            .icons = capture_icons(app),
            .excluded_apps = excluded_apps,
            .excluded_domains = excluded_domains,
            .idle = tick_idle};
  pass.now = std::max<int64_t>(pass.env->clock->now_ms(), 0);
  if (pass.icons) {
    pass.favicon = [icons = pass.icons](std::string_view domain) {
      return icons->favicon_url(domain);
    };
  }
  pass.level = parse_capture_level(capture_level);
  pass.level_name = std::string(capture_level_name(pass.level));

  if (private_mode) return std::vector<CaptureSnapshot>{private_placeholder(pass)};

  std::vector<WindowSample> windows = list_windows(pass.probes);
  if (windows.empty()) return front_app_fallback(pass);

  const int64_t idle = idle_or_zero(pass);
  std::set<std::string> seen;
  std::vector<CaptureSnapshot> snapshots;
  for (const WindowSample& w : windows) {
    if (!seen.insert(window_key(w)).second) continue;
    snapshots.push_back(window_snapshot(pass, w, idle));
  }
  return snapshots;
}

}  // namespace vesperly
