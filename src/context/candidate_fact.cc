#include "context/candidate_fact.h"

#include <array>

namespace vesperly {
namespace {

// Indexed by code; stored in metadata, so the order must not change.
constexpr std::array<std::string_view, 13> kFieldTexts = {
    "container_kind", "container_name",      "container_path",     "artifact_kind",
    "artifact_name",  "artifact_path",       "focus_kind",         "focus_name",
    "thread_name",    "meeting_series_name", "meeting_series_key", "activity_kind",
    "surface_kind"};

}  // namespace

std::string_view candidate_field_name(CandidateField field) {
  const auto code = static_cast<size_t>(field);
  return code < kFieldTexts.size() ? kFieldTexts[code] : std::string_view();
}

std::optional<CandidateField> candidate_field_from_name(std::string_view text) {
  for (size_t code = 0; code < kFieldTexts.size(); ++code) {
    if (kFieldTexts[code] == text) return static_cast<CandidateField>(code);
  }
  return std::nullopt;
}

}  // namespace vesperly
