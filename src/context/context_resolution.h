// The one entry through which a window observation is resolved: the resolver pipeline, the
// first applicable detail extractor, and the outcome written into the sample's metadata object
// (the raw snapshot, the candidate facts, the resolved context, its provenance and the flat keys
// that segment, block and workstream code read without parsing the nested records). Metadata
// members are only inserted or replaced, never removed. The outcome goes into the caller's
// metadata tree, into capture's typed metadata, or, streamed without building either, into the
// text of that object.
// Thread-safety: runs on the caller's thread; shares only the read-only registries. The metadata
// object and the title slot belong to the caller for the duration of the call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "context/candidate_fact.h"
#include "context/raw_app_snapshot.h"
#include "context/snapshot_view.h"
#include "metadata/block_metadata.h"
#include "metadata/resolved_context.h"

namespace vesperly {

struct ContextResolution {
  std::string surface_kind;
  ResolvedContext context;
  ResolutionMeta meta;
};

// `source_type` is "browser" for browser-tab samples, "meeting" for meeting samples. `metadata`
// must be a JSON object (anything else is replaced by an empty object). `title_slot` is filled
// with the context title when it is empty. `lookups`, when given, keeps the project lookups for
// the caller's next windows (one sampling pass). Never fails.
ContextResolution resolve_context(const RawAppSnapshot& snapshot, std::string_view source_type,
                                  nlohmann::json& metadata, std::optional<std::string>& title_slot,
                                  ProjectLookups* lookups = nullptr);

// The same resolution with the metadata streamed as text instead of filled into a tree:
// `metadata_text` gets the bytes json_text would write for `metadata` after resolve_context
// (appended); `metadata` itself is only read.
ContextResolution resolve_context_text(const RawAppSnapshot& snapshot,
                                       std::string_view source_type,
                                       const nlohmann::json& metadata,
                                       std::optional<std::string>& title_slot,
                                       std::string& metadata_text,
                                       ProjectLookups* lookups = nullptr);

// The nested records a resolution writes into the metadata ("rawContext" and "candidateFacts";
// "resolvedContext" and "resolutionMeta" come from the ResolvedContext it answers), kept typed.
struct ResolutionRecords {
  // As stored: a private snapshot without its window's texts.
  RawAppSnapshot raw;
  // Empty for a private snapshot.
  CandidateFacts facts;
};

// The same resolution into typed metadata, with only the flat keys written into `metadata`
// (in their parts, or kept as their text); the nested records go to `records`.
// put_resolution_records(metadata, records, resolution.context) then leaves `metadata` encoding
// to the bytes resolve_context writes, so a caller that prints only some of its samples builds
// the large records only for those. The snapshot is taken by value: the records keep it.
ContextResolution resolve_context_flat(RawAppSnapshot snapshot, std::string_view source_type,
                                       BlockMetadata& metadata,
                                       std::optional<std::string>& title_slot,
                                       ResolutionRecords& records,
                                       ProjectLookups* lookups = nullptr);
void put_resolution_records(BlockMetadata& metadata, ResolutionRecords records,
                            const ResolvedContext& context);

// The best piece of the window title, the last fallback of the context title.
std::optional<std::string> title_hint(const RawAppSnapshot& snapshot);

std::optional<ResolvedIdentityField> identity_from_field(
    std::string_view kind, const std::optional<ResolvedStructuredField>& field);
std::optional<ResolvedStructuredField> keep_stronger_field(
    const std::optional<ResolvedStructuredField>& first,
    const std::optional<ResolvedStructuredField>& second);

}  // namespace vesperly
