// The extension-reported half of the interaction summary (declared in native_input.h).

#include <cmath>

#include "base/utf8.h"
#include "capture/segment/native_input.h"

namespace vesperly {
namespace {

void put_trimmed(nlohmann::json& metadata, const char* name,
                 const std::optional<std::string>& text) {
  if (!text) return;
  const std::string_view trimmed = trim_unicode_white_space(*text);
  if (!trimmed.empty()) metadata[name] = std::string(trimmed);
}

}  // namespace

void apply_interaction_metadata(nlohmann::json& metadata, const ExtensionContext& context) {
  if (metadata.is_null()) metadata = nlohmann::json::object();
  if (!metadata.is_object()) return;
  put_trimmed(metadata, "interactionShape", context.interaction_shape);
  put_trimmed(metadata, "interactionMode", context.interaction_mode);
  if (context.interaction_confidence) {
    const double confidence = *context.interaction_confidence;
    metadata["interactionConfidence"] =
        std::isfinite(confidence) ? nlohmann::json(confidence) : nlohmann::json(nullptr);
  }
  put_trimmed(metadata, "interactionSource", context.interaction_source);
  if (context.interaction_evidence) metadata["interactionEvidence"] = *context.interaction_evidence;
}

}  // namespace vesperly
