#include "capture/meeting/meeting_score.h"

#include <algorithm>

#include "capture/meeting/meeting_links.h"
#include "rules/workflow_classification.h"

namespace vesperly {
namespace {

constexpr double kNativeWindowWeight = 0.3;
constexpr double kWindowTitleWeight = 0.7;
constexpr double kExtensionUrlWeight = 0.6;
constexpr double kTitleHeuristicWeight = 0.2;
constexpr double kCameraWeight = 0.45;
constexpr double kMicrophoneWeight = 0.25;
constexpr double kScoreCap = 1.0;

bool has_meeting_words(const std::optional<std::string>& title) {
  return title && title_has_meeting_words(*title);
}

void name_provider_if_unnamed(std::string& provider, const std::optional<std::string>& name) {
  if (provider.empty() && name) provider = *name;
}

}  // namespace

MeetingScore score_meeting(const std::vector<CaptureSnapshot>& snapshots,
                           const std::optional<std::string>& extension_page_url,
                           const std::function<MeetingHardwareState()>& probe_hardware) {
  MeetingScore result;
  double score = 0.0;

  auto meeting_window = std::find_if(snapshots.begin(), snapshots.end(), [](const auto& s) {
    return s.app_name && is_meeting_app(*s.app_name);
  });
  if (meeting_window != snapshots.end()) {
    result.provider = *meeting_window->app_name;
    score = kNativeWindowWeight;
    if (has_meeting_words(meeting_window->title)) {
      result.title = meeting_window->title;
      // The titled window is stronger evidence in itself; it replaces the window's weight.
      score = kWindowTitleWeight;
    }
  }

  if (extension_page_url) {
    if (auto provider = meeting_page_provider(*extension_page_url)) {
      if (result.provider.empty()) result.provider = std::string(*provider);
      score += kExtensionUrlWeight;
    }
  }

  if (!result.title) {
    auto titled = std::find_if(snapshots.begin(), snapshots.end(),
                               [](const auto& s) { return has_meeting_words(s.title); });
    if (titled != snapshots.end()) {
      result.title = titled->title;
      name_provider_if_unnamed(result.provider, titled->app_name);
      score += kTitleHeuristicWeight;
    }
  }

  // The probes start child processes; without software evidence they are not worth running.
  if (score > 0.0 && probe_hardware) {
    const MeetingHardwareState hardware = probe_hardware();
    if (hardware.camera) {
      score += kCameraWeight;
      if (!snapshots.empty()) name_provider_if_unnamed(result.provider, snapshots.front().app_name);
    }
    if (hardware.microphone) score += kMicrophoneWeight;
  }

  result.score = std::min(score, kScoreCap);
  return result;
}

}  // namespace vesperly
