#include "activity/reprocess_plan.h"

#include <string_view>
#include <utility>

#include "base/json_text.h"
#include "capture/meeting/meeting_links.h"
#include "metadata/block_metadata.h"
#include "rules/workflow_classification.h"

namespace vesperly {
namespace {

constexpr double kReprocessOverlayConfidence = 0.8;

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

ReprocessChange plan_reprocess_change(ReprocessStoredBlock block) {
  // Text that is no JSON object, or not valid UTF-8, counts as no metadata.
  std::optional<BlockMetadata> metadata;
  if (block.metadata_json) {
    if (auto decoded = decode_block_metadata(*block.metadata_json); decoded.ok()) {
      metadata = std::move(decoded).value();
    }
  }
  std::optional<std::string> url;
  std::optional<std::string> browser_url;
  if (metadata) {
    // A "browserUrl" that holds no string still hides "url".
    browser_url = block_metadata_text(*metadata, "browserUrl");
    url = browser_url || find_kept_member(*metadata, "browserUrl") != nullptr
              ? browser_url
              : block_metadata_text(*metadata, "url");
  }

  ReprocessChange change;
  change.new_class = std::string(workflow_class_name(
      compute_local_classification(view_of(block.app_name), view_of(block.domain),
                                   block.source_type, view_of(url), block.is_private)));
  const bool meeting = block.source_type == "meeting" ||
                       (block.app_name && is_meeting_app(*block.app_name)) ||
                       (block.domain && is_meeting_domain(*block.domain)) ||
                       (block.title && title_has_meeting_words(*block.title)) ||
                       (metadata && (metadata->meeting.active == true ||
                                     (browser_url && meeting_url_provider(*browser_url))));
  if (meeting) change.new_overlay = reprocess_overlay_text(block.app_name);
  change.class_changed = !block.workflow_class || *block.workflow_class != change.new_class;
  change.overlay_changed = block.meeting_overlay_json != change.new_overlay;
  change.id = std::move(block.id);
  return change;
}

// A lone class between two equal neighbours takes theirs. Walked from the end, so a class just
// set is the right-hand neighbour of the next test: X Y X Y X becomes X X X X X.
int64_t smooth_isolated_changes(std::vector<ReprocessChange>& changes) {
  int64_t smoothed = 0;
  if (changes.size() < 3) return smoothed;
  for (size_t i = changes.size() - 1; i >= 2; --i) {
    const std::string& a = changes[i - 2].new_class;
    ReprocessChange& b = changes[i - 1];
    const std::string& c = changes[i].new_class;
    if (b.new_class != a && b.new_class != c && a == c) {
      b.new_class = a;
      b.class_changed = true;
      ++smoothed;
    }
  }
  return smoothed;
}

std::string reprocess_overlay_text(const std::optional<std::string>& app_name) {
  return JsonObjectWriter()
      .add("active", true)
      .add_number("confidence", kReprocessOverlayConfidence)
      .add("provider", app_name.value_or("unknown"))
      .text();
}

}  // namespace vesperly
