// The extension-reported half of the interaction summary (declared in native_input.h).

#include <cmath>

#include "base/json_text.h"
#include "base/utf8.h"
#include "capture/segment/native_input.h"

namespace vesperly {
namespace {

void put_trimmed(std::optional<std::string>& member, const std::optional<std::string>& text) {
  if (!text) return;
  const std::string_view trimmed = trim_unicode_white_space(*text);
  if (!trimmed.empty()) member = std::string(trimmed);
}

}  // namespace

void apply_interaction_metadata(BlockMetadata& metadata, const ExtensionContext& context) {
  InteractionPart& interaction = metadata.interaction;
  put_trimmed(interaction.shape, context.interaction_shape);
  put_trimmed(interaction.mode, context.interaction_mode);
  if (context.interaction_confidence) {
    const double confidence = *context.interaction_confidence;
    // A confidence that is not finite is stored as null, which the typed part does not hold.
    if (std::isfinite(confidence)) {
      interaction.confidence = confidence;
      erase_kept_member(metadata, "interactionConfidence");
    } else {
      interaction.confidence.reset();
      set_kept_member(metadata, "interactionConfidence", "null");
    }
  }
  put_trimmed(interaction.source, context.interaction_source);
  if (context.interaction_evidence) {
    interaction.evidence = json_text(*context.interaction_evidence);
    erase_kept_member(metadata, "interactionEvidence");
  }
}

}  // namespace vesperly
