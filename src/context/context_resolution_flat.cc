// The resolution's outcome in capture's typed metadata: the flat keys in their parts or kept as
// their text, the nested records kept typed until a sample that leaves has them written
// (resolve_context_flat, put_resolution_records).
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/shared_value.h"
#include "context/context_resolution.h"
#include "context/raw_app_snapshot.h"
#include "context/window_resolution.h"
#include "metadata/block_metadata.h"
#include "metadata/resolved_context.h"

namespace vesperly {
namespace {

// The flat keys go into the typed metadata, each in its part or kept as its stored text; the
// nested records are kept typed in `records`, for put_resolution_records to write into the
// metadata of a sample that leaves. Writes the same bytes, once encoded, as MetadataTree.
class MetadataTyped final : public ResolutionSink {
 public:
  MetadataTyped(BlockMetadata& metadata, ResolutionRecords& records, const RawAppSnapshot& input)
      : metadata_(metadata), records_(records), input_(input) {
    // The extractors read the media members only.
    auto put = [&](const char* name, const std::optional<std::string>& value) {
      if (value) media_[name] = *value;
    };
    put("mediaAlbum", metadata.media.album);
    put("mediaArtist", metadata.media.artist);
    put("mediaTitle", metadata.media.title);
  }

  const nlohmann::json& input() const override { return media_; }
  bool has(Member m) const override {
    if (typed_slot(m) != nullptr && *typed_slot(m)) return true;
    return pending_[m] || find_kept_member(metadata_, kResolutionMemberNames[m]) != nullptr;
  }
  void text(Member m, const std::string& value) override {
    if (std::optional<std::string>* slot = typed_slot(m)) {
      *slot = value;
      erase_kept_member(metadata_, kResolutionMemberNames[m]);
      return;
    }
    std::string& text = pending_[m].emplace();
    append_json_string(value, text);
  }
  void confidence(Member m, float value) override {
    std::string& text = pending_[m].emplace();
    numbers_.append(static_cast<double>(value), text);
  }
  // The input snapshot itself is moved into the records once the resolution is done.
  void raw_context(const RawAppSnapshot& snapshot) override {
    raw_is_input_ = &snapshot == &input_;
    if (!raw_is_input_) records_.raw = snapshot;
  }
  void raw_context(RawAppSnapshot&& snapshot) override {
    raw_is_input_ = false;
    records_.raw = std::move(snapshot);
  }
  bool raw_is_input() const { return raw_is_input_; }
  void facts(CandidateFacts* list) override {
    if (list != nullptr) {
      records_.facts = std::move(*list);
    } else {
      records_.facts.clear();
    }
  }
  void context(const ResolvedContext&) override {}
  // The kept members written, merged once into the caller's (both ascending by name), a later
  // write of a name having replaced the earlier one.
  void finish() override {
    std::vector<KeptMember>& given = metadata_.kept;
    std::vector<KeptMember> merged;
    merged.reserve(given.size() + kMemberCount);
    auto theirs = given.begin();
    for (size_t m = 0; m < kMemberCount; ++m) {
      if (!pending_[m]) continue;
      const std::string_view name = kResolutionMemberNames[m];
      for (; theirs != given.end() && std::string_view(theirs->name) < name; ++theirs) {
        merged.push_back(std::move(*theirs));
      }
      if (theirs != given.end() && theirs->name == name) ++theirs;
      merged.push_back(KeptMember{std::string(name), std::move(*pending_[m])});
    }
    for (; theirs != given.end(); ++theirs) merged.push_back(std::move(*theirs));
    given = std::move(merged);
  }

 private:
  // The text members a typed part holds.
  std::optional<std::string>* typed_slot(Member m) const {
    switch (m) {
      case kActiveDetail:
        return &metadata_.page.active_detail;
      case kDetailType:
        return &metadata_.page.detail_type;
      case kSurfaceKind:
        return &metadata_.surface_kind;
      case kWorkspaceHint:
        return &metadata_.workspace.hint;
      default:
        return nullptr;
    }
  }

  BlockMetadata& metadata_;
  ResolutionRecords& records_;
  const RawAppSnapshot& input_;
  nlohmann::json media_ = nlohmann::json::object();
  JsonNumberMemo numbers_;
  // The kept members' texts written so far, by member, until finish.
  std::array<std::optional<std::string>, kMemberCount> pending_;
  bool raw_is_input_ = false;
};

}  // namespace

ContextResolution resolve_context_flat(RawAppSnapshot snapshot, std::string_view source_type,
                                       BlockMetadata& metadata,
                                       std::optional<std::string>& title_slot,
                                       ResolutionRecords& records, ProjectLookups* lookups) {
  MetadataTyped sink(metadata, records, snapshot);
  ContextResolution resolution = resolve_into_sink(snapshot, source_type, sink, title_slot, lookups);
  if (sink.raw_is_input()) records.raw = std::move(snapshot);
  return resolution;
}

void put_resolution_records(BlockMetadata& metadata, ResolutionRecords records,
                            const ResolvedContext& context) {
  JsonNumberMemo numbers;
  std::string text;
  text.reserve(1024);
  append_raw_app_snapshot_value(records.raw, text);
  set_kept_member(metadata, "rawContext", std::move(text));
  text.clear();
  text.reserve(96 * (records.facts.size() + 1));
  append_candidate_facts(&records.facts, text, numbers);
  set_kept_member(metadata, "candidateFacts", std::move(text));
  erase_kept_member(metadata, "resolvedContext");
  erase_kept_member(metadata, "resolutionMeta");
  metadata.resolved_context = Shared<ResolvedContext>(clone_resolved_context(context));
  metadata.resolution_meta = Shared<ResolutionMeta>(context.source);
}

}  // namespace vesperly
