// The context assembler: the one place where the claims of the surface evidence, the fact
// extractors and the app enrichers meet. Each contested part of the context is decided by a
// weighted vote over the facts about it (agreement between strategies outweighs one confident
// claim); the structured members, meeting series, identities and identity anchor are built from
// the winners, and the provenance records which strategies contributed.
// Thread-safety: state-free; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/candidate_fact.h"
#include "context/raw_app_snapshot.h"
#include "metadata/resolved_context.h"

namespace vesperly {

// The outcome of one vote: the winning text, its group's mean confidence (0..1) and one source
// per fact of the winning group, in fact order.
struct VotedValue {
  std::string value;
  float confidence = 0;
  std::vector<ResolutionStrategy> sources;

  bool operator==(const VotedValue&) const = default;
};

struct VotedStructuredField {
  ResolvedStructuredField field;
  std::vector<ResolutionStrategy> sources;  // kind's, then name's, then path's
};

class ContextAssembler {
 public:
  virtual ~ContextAssembler() = default;
  // `facts` in the order made; `fallback_surface` is the surface evidence's choice. Never fails.
  virtual ResolvedContext assemble(const CandidateFacts& facts, const RawAppSnapshot& snapshot,
                                   SurfaceKind fallback_surface) const = 0;
};

class AssembleResolvedContext final : public ContextAssembler {
 public:
  ResolvedContext assemble(const CandidateFacts& facts, const RawAppSnapshot& snapshot,
                           SurfaceKind fallback_surface) const override;
};

// Nothing when no fact is about `field`.
std::optional<VotedValue> vote_candidates(const CandidateFacts& facts, CandidateField field);

std::optional<VotedStructuredField> vote_structured_field(
    const CandidateFacts& facts, CandidateField kind_field, CandidateField name_field,
    std::optional<CandidateField> path_field);

// "prefix:slug" (the slug: lower-cased, every non-alphanumeric character a "-", one pass of
// "--" to "-", outer dashes cut), or the prefix alone when the slug is empty.
std::string make_identity_key(std::string_view prefix, std::string_view text);

std::optional<ResolvedIdentityField> identity_of_structured_field(
    std::string_view kind, const std::optional<ResolvedStructuredField>& field);

}  // namespace vesperly
