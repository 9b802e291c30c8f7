// The runtime's meeting phase held for the app: read, stored and advanced under its own lock,
// apart from the meeting records' JSON forms so that the tick's state changes compile without
// the JSON library.
#include <functional>
#include <optional>
#include <utility>

#include "base/guarded.h"
#include "capture/core/meeting_records.h"

namespace vesperly {
namespace {

// The runtime's meeting phase; written only by the tick, read by the tick, the supervisor's
// live snapshot and the diagnostics. Held for one copy at a time, never with another lock.
struct MeetingPhaseCell {
  GuardedRw<MeetingPhase> phase{LockRank::kMeetingPhase, MeetingInactive{}};
};

GuardedRw<MeetingPhase>& meeting_phase_cell(const AppHandle& app) {
  return app.managed<MeetingPhaseCell>()->phase;
}

}  // namespace

MeetingPhase read_meeting_state(const AppHandle& app) {
  auto phase = meeting_phase_cell(app).read("meeting state");
  if (!phase.ok()) return MeetingInactive{};
  return **phase;
}

bool store_meeting_state(const AppHandle& app, MeetingPhase phase) {
  auto cell = meeting_phase_cell(app).write("meeting state");
  if (!cell.ok()) return false;
  **cell = std::move(phase);
  return true;
}

std::optional<MeetingStateChange> advance_meeting_state(
    const AppHandle& app, const std::function<MeetingPhase(const MeetingPhase&)>& step) {
  auto cell = meeting_phase_cell(app).write("meeting state");
  if (!cell.ok()) return std::nullopt;
  MeetingStateChange change{**cell, step(**cell)};
  **cell = change.next;
  return change;
}

void install_meeting_records_part(const AppHandle& app) { app.install_part<MeetingPhaseCell>(); }

}  // namespace vesperly
