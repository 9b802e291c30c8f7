#include "context/re_resolution.h"

#include <nlohmann/json.hpp>

#include "context/context_resolution.h"
#include "base/json_text.h"
#include "context/raw_snapshot_builder.h"
#include "context/text_fold.h"

namespace vesperly {
namespace {

// The stored snapshot, when the "rawContext" member reads as one.
std::optional<RawAppSnapshot> stored_snapshot(const BlockMetadata& metadata) {
  const KeptMember* member = find_kept_member(metadata, "rawContext");
  if (member == nullptr) return std::nullopt;
  const nlohmann::json value = parse_json_text(member->value);
  auto read = read_raw_app_snapshot(value);
  if (!read.ok()) return std::nullopt;
  return std::move(read).value();
}

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

ResolvedContext resolve_from_metadata(const SegmentForResolution& segment,
                                      BlockMetadata& metadata) {
  const CaptureLevel level = parse_capture_level(segment.capture_level);
  const auto window_title = block_metadata_text(metadata, "windowTitle");
  const auto browser_url = block_metadata_text(metadata, "browserUrl");
  const auto document_path = block_metadata_text(metadata, "documentPath");
  const auto cwd = block_metadata_text(metadata, "cwd");

  std::optional<RawAppSnapshot> stored = stored_snapshot(metadata);
  RawAppSnapshot snapshot;
  if (stored) {
    snapshot = std::move(*stored);
  } else {
    const std::string app_name =
        segment.app_name && !is_blank(*segment.app_name) ? *segment.app_name : "Unknown";
    const auto process_name = block_metadata_text(metadata, "processName");
    const auto bundle_id = block_metadata_text(metadata, "bundleId");
    const auto executable_path = block_metadata_text(metadata, "executablePath");
    // Not frontmost: the accessibility scripts would read whatever window is in front now.
    snapshot = build_raw_app_snapshot(
        segment.last_seen_at_ms, app_name, view_of(process_name), metadata.window.process_id,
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
  ResolutionRecords records;
  ContextResolution resolution =
      resolve_context_flat(std::move(snapshot), segment.source_type, metadata, title, records);
  put_resolution_records(metadata, std::move(records), resolution.context);
  return std::move(resolution.context);
}

}  // namespace vesperly
