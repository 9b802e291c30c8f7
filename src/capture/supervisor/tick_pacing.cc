#include "capture/supervisor/tick_pacing.h"

#include <string_view>
#include <vector>

namespace vesperly {
namespace {

// The metadata member as a string, or the empty text.
std::string metadata_text(const CaptureSnapshot& snapshot, const char* member) {
  if (!snapshot.metadata) return {};
  return block_metadata_text(*snapshot.metadata, member).value_or("");
}

bool metadata_text_present(const CaptureSnapshot& snapshot, const char* member) {
  return !metadata_text(snapshot, member).empty();
}

// Several windows of one application are told apart only while more than one is on screen.
std::optional<std::string> window_identity_part(const CaptureSnapshot& snapshot) {
  if (!snapshot.metadata || !shows_several_windows(*snapshot.metadata)) return std::nullopt;
  std::string identity = metadata_text(snapshot, "windowIdentity");
  if (identity.empty()) return std::nullopt;
  return identity;
}

}  // namespace

std::string tick_stability_signature(const std::optional<CaptureSnapshot>& snapshot) {
  if (!snapshot) return "idle";
  const CaptureSnapshot& s = *snapshot;
  std::vector<std::string> parts = {s.source_type};
  if (s.source_type == "browser") {
    parts.push_back(s.app_name.value_or(""));
    parts.push_back(s.domain.value_or(""));
    parts.push_back(s.title.value_or(""));
    parts.push_back(metadata_text(s, "contextTitle"));
    parts.push_back(metadata_text(s, "tabKey"));
    parts.push_back(metadata_text(s, "workspaceHint"));
  } else {
    parts.push_back(s.app_name.value_or(""));
    parts.push_back(metadata_text(s, "identityAnchorKey"));
    parts.push_back(metadata_text(s, "workspaceHint"));
    parts.push_back(s.title.value_or(""));
  }
  parts.push_back(s.is_private ? "private" : "normal");
  if (auto identity = window_identity_part(s)) parts.push_back(std::move(*identity));

  std::string signature;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) signature += "::";
    signature += parts[i];
  }
  return signature;
}

int64_t next_tick_delay_ms(const std::optional<CaptureSnapshot>& snapshot, uint64_t stable_ticks) {
  if (!snapshot) return 4'000;
  const CaptureSnapshot& s = *snapshot;
  if (s.is_private) return 18'000;
  if (s.idle_seconds > 299) return 15'000;
  if (s.idle_seconds > 89) return 8'000;
  if (s.source_type == "browser") return stable_ticks < 3 ? 1'500 : 4'000;
  const bool titled = (s.title && !s.title->empty()) || metadata_text_present(s, "contextTitle") ||
                      metadata_text_present(s, "workspaceHint");
  if (titled) return stable_ticks < 4 ? 2'000 : 5'000;
  return stable_ticks < 5 ? 3'000 : 7'000;
}

}  // namespace vesperly
