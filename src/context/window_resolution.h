// The resolution of one window, written through a sink: the resolver pipeline, the first
// applicable detail extractor and the flat keys derived from both, compiled once. The context
// library's own header; each form of the outcome (the metadata tree, its streamed text,
// capture's typed metadata) is a sink in its own unit, and the entries of context_resolution.h
// hand theirs to resolve_into_sink. The sink takes a few dozen virtual calls a window.
// Thread-safety: a sink belongs to the one resolution it is handed to.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/json_text.h"
#include "context/candidate_fact.h"
#include "context/context_resolution.h"
#include "context/raw_app_snapshot.h"
#include "context/snapshot_view.h"
#include "metadata/resolved_context.h"

namespace vesperly {

// Each sink takes the same writes in the same order, so every form holds the same members with
// the same values; a later write of a member replaces the earlier one.
class ResolutionSink {
 public:
  // The members the resolution writes into a sample's metadata, in ascending byte order of their
  // names (the order the metadata object holds them in).
  enum Member : uint8_t {
    kActiveDetail,
    kActivityKind,
    kAppWorkspace,
    kCandidateFacts,
    kContextTitle,
    kDetailType,
    kExtractorConfidence,
    kExtractorId,
    kIdentityAnchorKey,
    kIdentityAnchorName,
    kIdentityAnchorType,
    kIdentityScore,
    kMeetingSeriesKey,
    kMeetingSeriesName,
    kRawContext,
    kResolutionMeta,
    kResolvedContext,
    kSemanticConfidence,
    kSurfaceKind,
    kThreadName,
    kWorkspaceHint,
    kMemberCount
  };

  virtual ~ResolutionSink() = default;

  // The caller's metadata as the detail extractors read it.
  virtual const nlohmann::json& input() const = 0;
  // Whether the caller's metadata already holds the member.
  virtual bool has(Member m) const = 0;
  virtual void text(Member m, const std::string& value) = 0;
  virtual void confidence(Member m, float value) = 0;
  virtual void raw_context(const RawAppSnapshot& snapshot) = 0;
  // A snapshot made for this write (a private one without its texts), which a sink may keep.
  virtual void raw_context(RawAppSnapshot&& snapshot) { raw_context(snapshot); }
  // Nothing for a private snapshot, which has no facts; the sink may take the list's entries.
  virtual void facts(CandidateFacts* list) = 0;
  virtual void context(const ResolvedContext& context) = 0;
  // After the last write.
  virtual void finish() = 0;
};

inline constexpr std::array<std::string_view, ResolutionSink::kMemberCount> kResolutionMemberNames =
    {"activeDetail",      "activityKind",       "appWorkspace",        "candidateFacts",
     "contextTitle",      "detailType",         "extractorConfidence", "extractorId",
     "identityAnchorKey", "identityAnchorName", "identityAnchorType",  "identityScore",
     "meetingSeriesKey",  "meetingSeriesName",  "rawContext",          "resolutionMeta",
     "resolvedContext",   "semanticConfidence", "surfaceKind",         "threadName",
     "workspaceHint"};
static_assert(std::is_sorted(kResolutionMemberNames.begin(), kResolutionMemberNames.end()));

// The resolution of one window, its outcome written into `metadata` (see resolve_context).
ContextResolution resolve_into_sink(const RawAppSnapshot& snapshot, std::string_view source_type,
                                    ResolutionSink& metadata,
                                    std::optional<std::string>& title_slot,
                                    ProjectLookups* lookups);

// The "candidateFacts" list as text; an empty list without facts.
void append_candidate_facts(const CandidateFacts* list, std::string& out, JsonNumberMemo& numbers);

}  // namespace vesperly
