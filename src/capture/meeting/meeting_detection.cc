#include "capture/meeting/meeting_detection.h"

#include "base/utf8.h"
#include "bridge/extension_state.h"
#include "events/runtime_events.h"
#include "capture/meeting/meeting_links.h"
#include "capture/meeting/meeting_score.h"
#include "capture/meeting/meeting_transition.h"
#include "rules/workflow_classification.h"

namespace vesperly {
namespace {

constexpr double kCooldownOverlayConfidence = 0.3;

std::optional<std::string> phase_provider(const MeetingPhase& phase) {
  if (const auto* suspected = std::get_if<MeetingSuspected>(&phase)) return suspected->provider;
  if (const auto* active = std::get_if<MeetingActive>(&phase)) return active->provider;
  if (const auto* cooldown = std::get_if<MeetingCooldown>(&phase)) return cooldown->provider;
  return std::nullopt;
}

bool metadata_shows_meeting(const BlockMetadata& metadata) {
  if (auto url = block_metadata_text(metadata, "browserUrl"); url && meeting_url_provider(*url)) {
    return true;
  }
  if (auto title = block_metadata_text(metadata, "windowTitle");
      title && title_has_meeting_words(*title)) {
    return true;
  }
  if (metadata.meeting.active == true) return true;
  auto provider = block_metadata_text(metadata, "meetingProvider");
  return provider && !trim_unicode_white_space(*provider).empty();
}

void set_overlay(CaptureSnapshot& snapshot, const std::optional<MeetingOverlayInfo>& overlay) {
  snapshot.meeting_overlay = overlay;
  BlockMetadata metadata = snapshot.metadata ? std::move(*snapshot.metadata) : BlockMetadata{};
  MeetingPart& meeting = metadata.meeting;
  erase_kept_member(metadata, "meetingOverlay");
  if (overlay) {
    meeting.overlay = meeting_overlay_part(*overlay);
    if (!trim_unicode_white_space(overlay->source).empty()) {
      meeting.attribution_source = overlay->source;
      erase_kept_member(metadata, "meetingAttributionSource");
    }
  } else {
    meeting.overlay.reset();
    meeting.attribution_source.reset();
    erase_kept_member(metadata, "meetingAttributionSource");
  }
  if (metadata == BlockMetadata{}) {
    snapshot.metadata.reset();
  } else {
    snapshot.metadata = std::move(metadata);
  }
}

void announce_change(const AppHandle& app, const MeetingPhase& next) {
  publish_runtime_event(app, "meeting",
                        MeetingStateChanged{meeting_phase_name(next), phase_provider(next)});
}

}  // namespace

MeetingEvidence live_meeting_evidence(const AppHandle& app) {
  MeetingEvidence evidence;
  if (auto page = fresh_extension_context(app, std::nullopt))
    evidence.extension_page_url = page->url;
  evidence.probe_hardware = probe_meeting_hardware;
  return evidence;
}

std::optional<MeetingOverlayInfo> meeting_overlay_for_phase(const MeetingPhase& phase) {
  if (const auto* active = std::get_if<MeetingActive>(&phase)) {
    return MeetingOverlayInfo{true,    active->provider,     active->title, active->confidence,
                              "fused", active->started_at_ms};
  }
  if (const auto* cooldown = std::get_if<MeetingCooldown>(&phase)) {
    return MeetingOverlayInfo{
        true, cooldown->provider, std::nullopt, kCooldownOverlayConfidence, "cooldown", 0};
  }
  return std::nullopt;
}

bool snapshot_belongs_to_meeting(const CaptureSnapshot& snapshot) {
  if (snapshot.source_type == "meeting") return true;
  if (snapshot.app_name && is_meeting_app(*snapshot.app_name)) return true;
  if (snapshot.domain && is_meeting_domain(*snapshot.domain)) return true;
  if (snapshot.title && title_has_meeting_words(*snapshot.title)) return true;
  return snapshot.metadata && metadata_shows_meeting(*snapshot.metadata);
}

void attribute_meeting_overlays(std::vector<CaptureSnapshot>& snapshots,
                                const std::optional<MeetingOverlayInfo>& tick_overlay) {
  for (CaptureSnapshot& snapshot : snapshots) {
    std::optional<MeetingOverlayInfo> overlay;
    if (snapshot_belongs_to_meeting(snapshot)) {
      // A source that already knew the meeting (the extension, an earlier pass) keeps its word.
      if (snapshot.metadata) overlay = meeting_overlay_of(*snapshot.metadata);
      if (!overlay) overlay = tick_overlay;
    }
    set_overlay(snapshot, overlay);
  }
}

void detect_meeting(const AppHandle& app, std::vector<CaptureSnapshot>& snapshots, int64_t now_ms,
                    const MeetingEvidence& evidence) {
  if (snapshots.empty()) return;
  const MeetingScore score =
      score_meeting(snapshots, evidence.extension_page_url, evidence.probe_hardware);
  const auto change = advance_meeting_state(
      app, [&](const MeetingPhase& current) { return next_meeting_phase(current, score, now_ms); });
  // Announced only once the new phase is stored, so that a listener reading the phase sees what
  // it was told; a phase that could not be stored is not announced at all.
  if (change && meeting_phase_changed(change->previous, change->next)) {
    announce_change(app, change->next);
  }
  attribute_meeting_overlays(snapshots, meeting_overlay_for_phase(read_meeting_state(app)));
}

void detect_meeting(const AppHandle& app, std::vector<CaptureSnapshot>& snapshots, int64_t now_ms) {
  detect_meeting(app, snapshots, now_ms, live_meeting_evidence(app));
}

}  // namespace vesperly
