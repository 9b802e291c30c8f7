#include "context/re_resolution.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "context/context_resolution.h"
#include "context/raw_snapshot_builder.h"
#include "context/text_fold.h"

namespace vesperly {
namespace {

std::optional<std::string> flat_text(const nlohmann::json& metadata, const char* key) {
  auto it = metadata.find(key);
  if (it == metadata.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<int64_t> flat_int64(const nlohmann::json& metadata, const char* key) {
  auto it = metadata.find(key);
  if (it == metadata.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned() &&
      it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return std::nullopt;
  }
  return it->get<int64_t>();
}

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

ResolvedContext resolve_from_metadata(const SegmentForResolution& segment,
                                      nlohmann::json& metadata) {
  if (!metadata.is_object()) metadata = nlohmann::json::object();
  const CaptureLevel level = parse_capture_level(segment.capture_level);
  const auto window_title = flat_text(metadata, "windowTitle");
  const auto browser_url = flat_text(metadata, "browserUrl");
  const auto document_path = flat_text(metadata, "documentPath");
  const auto cwd = flat_text(metadata, "cwd");

  std::optional<RawAppSnapshot> stored;
  if (auto it = metadata.find("rawContext"); it != metadata.end()) {
    auto read = read_raw_app_snapshot(*it);
    if (read.ok()) stored = std::move(read).value();
  }
  RawAppSnapshot snapshot;
  if (stored) {
    snapshot = std::move(*stored);
  } else {
    const std::string app_name =
        segment.app_name && !is_blank(*segment.app_name) ? *segment.app_name : "Unknown";
    const auto process_name = flat_text(metadata, "processName");
    const auto bundle_id = flat_text(metadata, "bundleId");
    const auto executable_path = flat_text(metadata, "executablePath");
    // Not frontmost: the accessibility scripts would read whatever window is in front now.
    snapshot = build_raw_app_snapshot(
        segment.last_seen_at_ms, app_name, view_of(process_name), flat_int64(metadata, "processId"),
        view_of(bundle_id), view_of(executable_path), level, segment.is_private,
        /*is_frontmost=*/false, window_title ? window_title : segment.title, browser_url,
        segment.domain, document_path, cwd);
  }

  snapshot.captured_at_ms = segment.last_seen_at_ms;
  snapshot.capture_level = level;
  snapshot.privacy_mode = segment.is_private;
  snapshot.domain = segment.domain;
  if (window_title) {
    snapshot.window_title = window_title;
  } else if (segment.title) {
    snapshot.window_title = segment.title;
  }
  if (browser_url) snapshot.url = browser_url;
  if (document_path) snapshot.document_path = document_path;
  if (cwd) snapshot.cwd = cwd;

  std::optional<std::string> title = segment.title;
  return resolve_context(snapshot, segment.source_type, metadata, title).context;
}

}  // namespace vesperly
