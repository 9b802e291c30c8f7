// The typed members of BlockMetadata that hold the resolver's records (the resolved context, its
// resolution meta, the visible contexts): read straight from the stored form where they can be,
// through the resolver's lookups otherwise, and memoised per reader.
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/canonical_json.h"
#include "base/json_text.h"
#include "metadata/block_metadata_members.h"
#include "metadata/metadata_lookups.h"
#include "metadata/stored_records.h"

namespace vesperly {
namespace typed_metadata {
namespace {

using nlohmann::json;

template <typename Record>
std::optional<Record> stored_record(std::string_view span) {
  if constexpr (std::is_same_v<Record, ResolvedContext>) {
    return read_stored_resolved_context(span);
  } else if constexpr (std::is_same_v<Record, ResolutionMeta>) {
    return read_stored_resolution_meta(span);
  } else {
    return read_stored_visible_contexts(span);
  }
}

// A record in the form the program writes is read straight from its text. Anything else goes
// to the resolver's lookups, which read a metadata object: each is handed one holding only its
// member.
template <typename Record, typename Lookup>
std::optional<Shared<Record>> record_of(const char* name, std::string_view span, Lookup lookup) {
  if (auto direct = stored_record<Record>(span)) return Shared<Record>(std::move(*direct));
  json holder = json::object();
  if (auto value = checked_canonical_value(span)) holder[name] = std::move(*value);
  auto read = lookup(&holder);
  if (!read) return std::nullopt;
  return Shared<Record>(std::move(*read));
}

template <typename Record, typename Lookup>
std::optional<Shared<Record>> memoised_record(const char* name, const JsonMemberSpan& member,
                                              MemberMemo<std::optional<Shared<Record>>>* memo,
                                              Lookup lookup) {
  if (memo == nullptr) return record_of<Record>(name, member.value, lookup);
  return memo->get(member, [&](std::string_view span) {
    return record_of<Record>(name, span, lookup);
  });
}

// The memo of `which` records, or none for a reading that shares no records.
template <typename Memo>
Memo* shared_memo(Memos* memos, Memo Memos::*which) {
  return memos != nullptr && memos->shares_records ? &(memos->*which) : nullptr;
}

}  // namespace

std::vector<TypedMember> context_members() {
  return {
      TypedMember{"resolutionMeta", MetadataPart::kResolutionMeta,
                  [](const JsonMemberSpan& m, Memos* memos, BlockMetadata& o) {
                    o.resolution_meta = memoised_record<ResolutionMeta>(
                        "resolutionMeta", m, shared_memo(memos, &Memos::metas),
                        lookup_resolution_meta);
                    return o.resolution_meta.has_value();
                  },
                  [](const BlockMetadata& md, std::string& out) {
                    if (!md.resolution_meta) return false;
                    JsonNumberMemo numbers;
                    append_resolution_meta_value(**md.resolution_meta, out, numbers);
                    return true;
                  },
                  [](BlockMetadata& md) { md.resolution_meta.reset(); }},
      TypedMember{"resolvedContext", MetadataPart::kResolvedContext,
                  [](const JsonMemberSpan& m, Memos* memos, BlockMetadata& o) {
                    o.resolved_context = memoised_record<ResolvedContext>(
                        "resolvedContext", m, shared_memo(memos, &Memos::contexts),
                        lookup_resolved_context);
                    return o.resolved_context.has_value();
                  },
                  [](const BlockMetadata& md, std::string& out) {
                    if (!md.resolved_context) return false;
                    JsonNumberMemo numbers;
                    append_resolved_context_value(**md.resolved_context, out, numbers);
                    return true;
                  },
                  [](BlockMetadata& md) { md.resolved_context.reset(); }},
      TypedMember{"visibleContexts", MetadataPart::kVisibleContexts,
                  [](const JsonMemberSpan& m, Memos* memos, BlockMetadata& o) {
                    o.visible_contexts = memoised_record<std::vector<VisibleContextSummary>>(
                        "visibleContexts", m, shared_memo(memos, &Memos::visible),
                        lookup_visible_contexts);
                    return o.visible_contexts.has_value();
                  },
                  [](const BlockMetadata& md, std::string& out) {
                    if (!md.visible_contexts) return false;
                    append_json_value(visible_contexts_to_json(**md.visible_contexts), out);
                    return true;
                  },
                  [](BlockMetadata& md) { md.visible_contexts.reset(); }},
  };
}

}  // namespace typed_metadata

std::optional<Shared<ResolvedContext>> read_resolved_context_member(std::string_view value) {
  return typed_metadata::record_of<ResolvedContext>("resolvedContext", value, lookup_resolved_context);
}

std::optional<Shared<ResolutionMeta>> read_resolution_meta_member(std::string_view value) {
  return typed_metadata::record_of<ResolutionMeta>("resolutionMeta", value, lookup_resolution_meta);
}

std::optional<Shared<std::vector<VisibleContextSummary>>> read_visible_contexts_member(
    std::string_view value) {
  return typed_metadata::record_of<std::vector<VisibleContextSummary>>("visibleContexts", value,
                                                       lookup_visible_contexts);
}

}  // namespace vesperly
