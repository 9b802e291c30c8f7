#include "context/raw_snapshot_builder.h"

#include <limits>
#include <utility>

#include "base/utf8.h"
#include "context/accessibility_scripts.h"
#include "context/app_family.h"
#include "context/text_fold.h"
#include "platform/command_runner.h"

namespace vesperly {
namespace {

// The script's answer as printed, untrimmed, so that an empty first line or field keeps its place
// when the answer is split; nothing when the tool fails or answers only white space.
std::optional<std::string> run_accessibility_script(std::string_view script) {
  auto output = run_command("osascript", {"-e", std::string(script)});
  if (!output.ok() || !output->succeeded() || output->stdout_truncated) return std::nullopt;
  if (!is_valid_utf8(output->stdout_text) || is_blank(output->stdout_text)) return std::nullopt;
  return std::move(output->stdout_text);
}

}  // namespace

RawAppSnapshot build_raw_app_snapshot(
    int64_t captured_at_ms, std::string_view app_name, std::optional<std::string_view> process_name,
    std::optional<int64_t> pid, std::optional<std::string_view> bundle_id,
    std::optional<std::string_view> executable_path, CaptureLevel capture_level, bool privacy_mode,
    bool is_frontmost, std::optional<std::string> window_title, std::optional<std::string> url,
    std::optional<std::string> domain, std::optional<std::string> document_path,
    std::optional<std::string> cwd) {
  RawAppSnapshot snapshot;
  // Accessibility texts show what is on screen, so private mode never reads them.
  const bool read_tree = is_frontmost && !privacy_mode &&
                         (capture_level == CaptureLevel::kWorkspaceContext ||
                          capture_level == CaptureLevel::kDeepContext);
  if (read_tree) {
    if (capture_level == CaptureLevel::kDeepContext) {
      if (auto answer = run_accessibility_script(kFocusedElementScript)) {
        snapshot.focused_element = read_focused_element_answer(*answer);
      }
    }
    if (auto answer = run_accessibility_script(kWindowContentsScript)) {
      add_window_items_answer(*answer, snapshot.accessibility);
    }
    if (const auto& focused = snapshot.focused_element) {
      push_unique_label(snapshot.accessibility.roles_present, focused->role, kRolesPresentCap);
      push_unique_label(snapshot.accessibility.visible_labels, focused->label, kVisibleLabelsCap);
    }
  }

  AppProfile profile = detect_app_family(app_name, bundle_id, executable_path, process_name);
  snapshot.captured_at_ms = captured_at_ms;
  snapshot.app_name = std::move(profile.name);
  snapshot.process_name = std::string(process_name.value_or(app_name));
  if (bundle_id) snapshot.bundle_id = std::string(*bundle_id);
  if (executable_path) snapshot.executable_path = std::string(*executable_path);
  snapshot.app_family = profile.family;
  snapshot.engine = profile.engine;
  if (pid && *pid >= 0 && *pid <= static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
    snapshot.pid = static_cast<uint32_t>(*pid);
  }
  snapshot.window_title = std::move(window_title);
  snapshot.url = std::move(url);
  snapshot.domain = std::move(domain);
  snapshot.document_path = std::move(document_path);
  snapshot.cwd = std::move(cwd);
  snapshot.privacy_mode = privacy_mode;
  snapshot.capture_level = capture_level;
  return snapshot;
}

}  // namespace vesperly
