#include "testing/native_input_test_support.h"

#include <utility>

#include "base/json_text.h"
#include "testing/metadata_json.h"
#include "testing/parsed_json.h"

namespace vesperly::test {

using nlohmann::json;

OpenSegment segment_of(std::string signature, int64_t started_at_ms,
                       std::optional<json> metadata) {
  OpenSegment segment;
  segment.signature = std::move(signature);
  segment.source_type = "app";
  segment.started_at_ms = started_at_ms;
  if (metadata && metadata->is_object()) {
    segment.metadata = metadata_of(*metadata);
  } else if (metadata) {
    segment.foreign_metadata = json_text(*metadata);
  }
  return segment;
}

std::optional<json> stored_metadata(const OpenSegment& segment) {
  if (segment.foreign_metadata) return parsed_json(*segment.foreign_metadata);
  return metadata_json(segment.metadata);
}

json native(json totals) {
  return {{"interactionPrimitiveSummary", std::move(totals)},
          {"interactionSource", "native_input"},
          {"nativeInputAccumulatorVersion", "native-input-summary.v1"}};
}

void NativeInput::SetUp() { desktop({{"inputMonitoring", true}}); }

void NativeInput::run(OpenSegment& segment) {
  native_input_summary(app_, segment, &counters_, clock_);
}

}  // namespace vesperly::test
