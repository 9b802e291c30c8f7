// CandidateFact: one claim of the resolver about one part of a window's context (a value, a
// 32-bit confidence, the strategy that made it, the field it speaks about), and the interface of
// the fact extractors that make such claims from a raw snapshot. Facts are kept in the order made
// and never de-duplicated; the context assembler votes over them.
// Thread-safety: plain values; extractors are state-free and safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/raw_app_snapshot.h"
#include "context/snapshot_view.h"
#include "metadata/vocabulary.h"

namespace vesperly {

// Which part of a ResolvedContext a fact is about.
enum class CandidateField : uint8_t {
  kContainerKind = 0,
  kContainerName = 1,
  kContainerPath = 2,
  kArtifactKind = 3,
  kArtifactName = 4,
  kArtifactPath = 5,
  kFocusKind = 6,
  kFocusName = 7,
  kThreadName = 8,
  kMeetingSeriesName = 9,
  kMeetingSeriesKey = 10,
  kActivityKind = 11,
  kSurfaceKind = 12,
};

// The stored text of a field ("container_kind", ...), and back.
std::string_view candidate_field_name(CandidateField field);
std::optional<CandidateField> candidate_field_from_name(std::string_view text);

struct CandidateFact {
  std::string value;
  float confidence = 0;
  ResolutionStrategy source = ResolutionStrategy::kTitleParser;
  CandidateField field = CandidateField::kArtifactName;

  bool operator==(const CandidateFact&) const = default;
};

using CandidateFacts = std::vector<CandidateFact>;

// One narrow view of a snapshot. `surface` is the kind the surface evidence chose before any
// extractor runs.
class FactExtractor {
 public:
  virtual ~FactExtractor() = default;
  virtual CandidateFacts extract(const SnapshotView& snapshot, SurfaceKind surface) const = 0;
};

}  // namespace vesperly
