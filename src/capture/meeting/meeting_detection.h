// Meeting detection, one step of every capture tick that produced snapshots: scores the pass's
// meeting evidence, moves the runtime's meeting phase, announces a change of phase, and
// attaches the meeting overlay to every snapshot that belongs to the meeting.
// Thread-safety: any thread; the phase is moved under its own write lock for one quick step and
// the change is announced after that lock is released.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/core/capture_snapshot.h"
#include "capture/core/meeting_records.h"
#include "capture/meeting/meeting_hardware.h"
#include "platform/app_handle.h"

namespace vesperly {

// What the tick knows beyond its snapshots.
struct MeetingEvidence {
  // The address of the extension's freshest page, when it reported one recently.
  std::optional<std::string> extension_page_url;
  // Run only when software evidence was found.
  std::function<MeetingHardwareState()> probe_hardware;
};

// The extension's freshest page (as the application `app` knows it) and the system's own
// hardware probes.
MeetingEvidence live_meeting_evidence(const AppHandle& app);

// The overlay a phase gives the tick: a running meeting ("fused"), the tail of one ("cooldown"),
// or none while inactive or only suspected.
std::optional<MeetingOverlayInfo> meeting_overlay_for_phase(const MeetingPhase& phase);

// Whether a snapshot shows the meeting: its source, app, domain or title, or its metadata's
// address, window title and meeting members.
bool snapshot_belongs_to_meeting(const CaptureSnapshot& snapshot);

// For each snapshot that belongs to the meeting: the overlay its metadata already carries, else
// `tick_overlay`; other snapshots lose theirs. Mirrors the overlay into the metadata.
void attribute_meeting_overlays(std::vector<CaptureSnapshot>& snapshots,
                                const std::optional<MeetingOverlayInfo>& tick_overlay);

// The whole step; `now_ms` is the wall clock. An empty pass changes nothing.
void detect_meeting(const AppHandle& app, std::vector<CaptureSnapshot>& snapshots, int64_t now_ms,
                    const MeetingEvidence& evidence);
void detect_meeting(const AppHandle& app, std::vector<CaptureSnapshot>& snapshots, int64_t now_ms);

}  // namespace vesperly
