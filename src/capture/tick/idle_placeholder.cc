#include "capture/tick/idle_placeholder.h"

#include "capture/core/exclusions.h"
#include "metadata/vocabulary.h"

namespace vesperly {

CaptureSnapshot build_idle_placeholder(const CaptureSettings& settings,
                                       const IdlePlaceholderInputs& inputs) {
  CaptureSnapshot snapshot;
  snapshot.timestamp_ms = inputs.timestamp_ms;
  snapshot.source_type = "system";
  snapshot.app_name = inputs.front_app;
  snapshot.capture_level = std::string(capture_level_name(settings.capture_level));
  snapshot.idle_seconds = inputs.idle_seconds;
  snapshot.is_private = settings.private_mode;
  snapshot.excluded =
      inputs.front_app && app_matches_exclusion(*inputs.front_app, settings.excluded_apps);
  snapshot.is_frontmost_window = true;
  snapshot.screen_index = 0;

  if (inputs.cached_pass) {
    const VisibleContextsPass& pass = *inputs.cached_pass;
    const int64_t age = inputs.timestamp_ms - pass.captured_at_ms;
    if (age <= kVisibleContextsMaxAgeMs && inputs.current_display_signature &&
        pass.display_signature == inputs.current_display_signature()) {
      snapshot.visible_contexts = pass.windows;
      BlockMetadata& metadata = snapshot.metadata.emplace();
      set_kept_member(metadata, "visibleContextsAgeMs", std::to_string(age));
      set_kept_member(metadata, "visibleContextsFreshness", "\"stale\"");
    }
  }
  return snapshot;
}

}  // namespace vesperly
