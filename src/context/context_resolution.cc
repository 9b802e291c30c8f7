#include "context/context_resolution.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>

#include "base/json_text.h"
#include "base/stable_hash.h"
#include "base/unicode_lower.h"
#include "base/utf8.h"
#include "context/detail_extractors.h"
#include "context/project_paths.h"
#include "context/resolver_pipeline.h"
#include "context/text_fold.h"
#include "context/window_title.h"
#include "metadata/block_metadata.h"
#include "metadata/json_members.h"
#include "rules/domains.h"
#include "rules/workflow_classification.h"

namespace vesperly {
namespace {

size_t present_parts(const ResolvedStructuredField& f) {
  return (f.name ? 1 : 0) + (f.path ? 1 : 0) + (f.key ? 1 : 0);
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (size_t at = 0; at < text.size(); ++n) at += decode_utf8_at(text, at).length;
  return n;
}

bool has_file_extension(std::string_view piece) {
  const size_t cut = piece.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? piece : piece.substr(cut + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = last.substr(dot + 1);
  if (ext.empty() || ext.size() > 8) return false;
  return std::all_of(ext.begin(), ext.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

bool has_ascii_letter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// What a private snapshot may keep once stored: who the application is and how deep the capture
// was asked to look, never what its window showed.
RawAppSnapshot without_private_texts(const RawAppSnapshot& snapshot) {
  RawAppSnapshot kept = snapshot;
  kept.window_title.reset();
  kept.url.reset();
  kept.document_path.reset();
  kept.cwd.reset();
  kept.accessibility = AccessibilitySnapshot{};
  kept.focused_element.reset();
  return kept;
}

bool is_workspace_kind(const std::optional<std::string>& kind) {
  if (!kind) return false;
  for (std::string_view k : {"repo", "team", "board", "project", "workspace"}) {
    if (*kind == k) return true;
  }
  return false;
}

template <typename Field>
std::optional<std::string> name_of(const std::optional<Field>& f) {
  return f ? f->name : std::nullopt;
}
template <typename Field>
std::optional<std::string> kind_of(const std::optional<Field>& f) {
  return f ? f->kind : std::nullopt;
}

std::optional<std::string> first_of(std::initializer_list<std::optional<std::string>> texts) {
  for (const auto& text : texts) {
    if (text) return text;
  }
  return std::nullopt;
}

void merge_detail(ResolvedContext& c, const ActiveDetail& d) {
  c.container = keep_stronger_field(c.container, d.container);
  c.artifact = keep_stronger_field(c.artifact, d.artifact);
  c.focus = keep_stronger_field(c.focus, d.focus);
  if (d.activity && !(c.activity && c.activity->confidence > d.activity->confidence)) {
    c.activity = d.activity;
  }
  if (d.anchor_name) {
    c.identity_anchor = ResolvedIdentityField{
        d.anchor_type.value_or("artifact"), d.anchor_name,
        d.anchor_key ? *d.anchor_key : unicode_lower(collapse_whitespace(*d.anchor_name)),
        d.confidence};
  }
  if (!c.artifact_identity) c.artifact_identity = identity_from_field("artifact", c.artifact);
  if (!c.workspace_identity) c.workspace_identity = identity_from_field("workspace", c.container);
  if (!c.identity_anchor) {
    c.identity_anchor = c.artifact_identity ? c.artifact_identity : c.workspace_identity;
  }
  // std::max would let a NaN on either side through; a confidence that is not a number loses.
  const float overall = c.source.overall_confidence;
  if (std::isnan(overall) || d.confidence > overall) c.source.overall_confidence = d.confidence;
  if (std::isnan(c.source.overall_confidence)) c.source.overall_confidence = overall;
}

}  // namespace

std::optional<ResolvedIdentityField> identity_from_field(
    std::string_view kind, const std::optional<ResolvedStructuredField>& field) {
  if (!field || (!field->name && !field->path && !field->key)) return std::nullopt;
  ResolvedIdentityField identity;
  identity.kind = std::string(kind);
  identity.name = field->name ? field->name : field->path;
  if (field->key) {
    identity.key = field->key;
  } else if (field->path) {
    identity.key = field->path;
  } else if (identity.name) {
    identity.key = unicode_lower(collapse_whitespace(*identity.name));
  }
  identity.confidence = field->confidence;
  return identity;
}

std::optional<ResolvedStructuredField> keep_stronger_field(
    const std::optional<ResolvedStructuredField>& first,
    const std::optional<ResolvedStructuredField>& second) {
  if (!first) return second;
  if (!second) return first;
  if (first->confidence > second->confidence && present_parts(*first) >= present_parts(*second)) {
    return first;
  }
  return second;
}

std::optional<std::string> title_hint(const RawAppSnapshot& snapshot) {
  if (!snapshot.window_title) return std::nullopt;
  const std::string collapsed = collapse_whitespace(*snapshot.window_title);
  if (collapsed.empty()) return std::nullopt;
  // Each separator found is replaced in turn, as the order decides overlapping ones; most titles
  // hold one or none, so the collapsed text is copied only when one is found.
  std::string marked;
  std::string_view text = collapsed;
  for (std::string_view separator :
       {" \u2014 ", " \u2013 ", " - ", " | ", " \u2022 ", " \u00b7 ", " \u203a ", " :: "}) {
    if (!contains(text, separator)) continue;
    marked = replace_all(text, separator, "|");
    text = marked;
  }
  const std::string app_key = alnum_lower_key(snapshot.app_name);
  std::optional<std::string> best;
  int best_score = 0;
  std::optional<std::string> last;
  for (size_t start = 0; start <= text.size();) {
    const size_t cut = std::min(text.find('|', start), text.size());
    std::string_view piece = trim_unicode_white_space(text.substr(start, cut - start));
    start = cut + 1;
    if (piece.empty()) continue;
    if ((contains(piece, "/") || contains(piece, "\\")) && !contains(piece, "http")) {
      if ((last = last_path_component(piece))) piece = *last;
    }
    piece = trim_unicode_white_space(piece);
    const std::string key = alnum_lower_key(piece);
    if (key.empty() || key == app_key) continue;
    const int n = static_cast<int>(char_count(piece));
    int score = (n >= 4 && n <= 80) ? 4 : -3;
    if (contains(piece, " ")) score += 3;
    if (has_file_extension(piece)) score -= 3;
    if (is_generic_title_key(key)) score -= 4;
    if (has_ascii_letter(piece)) score += 2;
    score += std::min(n, 24);
    if (score < 1) continue;
    if (!best || score > best_score) {
      best = std::string(piece);
      best_score = score;
    }
  }
  if (best) return best;
  if (alnum_lower_key(collapsed) == app_key || is_generic_title(collapsed)) return std::nullopt;
  return collapsed;
}

namespace {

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

constexpr std::array<std::string_view, kMemberCount> kMemberNames = {
    "activeDetail",      "activityKind",       "appWorkspace",       "candidateFacts",
    "contextTitle",      "detailType",         "extractorConfidence", "extractorId",
    "identityAnchorKey", "identityAnchorName", "identityAnchorType", "identityScore",
    "meetingSeriesKey",  "meetingSeriesName",  "rawContext",         "resolutionMeta",
    "resolvedContext",   "semanticConfidence", "surfaceKind",        "threadName",
    "workspaceHint"};
static_assert(std::is_sorted(kMemberNames.begin(), kMemberNames.end()));

// Where the resolution's metadata members go. Both sinks take the same writes in the same order,
// so the text one streams exactly what the tree one's value prints as.
class MetadataTree {
 public:
  explicit MetadataTree(nlohmann::json& metadata) : metadata_(metadata) {}

  const nlohmann::json& input() const { return metadata_; }
  bool has(Member m) const { return metadata_.contains(kMemberNames[m]); }
  void text(Member m, const std::string& value) { at(m) = value; }
  void confidence(Member m, float value) { at(m) = float_value(value); }
  void raw_context(const RawAppSnapshot& snapshot) {
    at(kRawContext) = raw_app_snapshot_to_json(snapshot);
  }
  void facts(CandidateFacts* list) {
    nlohmann::json facts = nlohmann::json::array();
    if (list != nullptr) {
      auto& items = facts.get_ref<nlohmann::json::array_t&>();
      items.reserve(list->size());
      for (const CandidateFact& fact : *list) {
        items.push_back(JsonMembers()
                            .add("confidence", float_value(fact.confidence))
                            .add("field", std::string(candidate_field_name(fact.field)))
                            .add("source", std::string(strategy_name(fact.source)))
                            .add("value", fact.value)
                            .take());
      }
    }
    at(kCandidateFacts) = std::move(facts);
  }
  void context(const ResolvedContext& context) {
    at(kResolvedContext) = resolved_context_to_json(context);
    at(kResolutionMeta) = resolution_meta_to_json(context.source);
  }
  void finish() {}

 protected:
  nlohmann::json& at(Member m) {
    auto& members = metadata_.get_ref<nlohmann::json::object_t&>();
    return members[std::string(kMemberNames[m])];
  }

  nlohmann::json& metadata_;
};

// The "candidateFacts" list as text; an empty list without facts.
void append_candidate_facts(const CandidateFacts* list, std::string& out, JsonNumberMemo& numbers) {
  out += '[';
  if (list != nullptr) {
    bool first = true;
    for (const CandidateFact& fact : *list) {
      if (!first) out += ',';
      first = false;
      ValueTextWriter(out, numbers)
          .confidence("confidence", fact.confidence)
          .text("field", candidate_field_name(fact.field))
          .text("source", strategy_name(fact.source))
          .text("value", fact.value)
          .close();
    }
  }
  out += ']';
}

// The flat keys go into the typed metadata, each in its part or kept as its stored text; the
// nested records are kept typed in `records`, for put_resolution_records to write into the
// metadata of a sample that leaves. Writes the same bytes, once encoded, as MetadataTree.
class MetadataTyped {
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

  const nlohmann::json& input() const { return media_; }
  bool has(Member m) const {
    if (typed_slot(m) != nullptr && *typed_slot(m)) return true;
    return pending_[m] || find_kept_member(metadata_, kMemberNames[m]) != nullptr;
  }
  void text(Member m, const std::string& value) {
    if (std::optional<std::string>* slot = typed_slot(m)) {
      *slot = value;
      erase_kept_member(metadata_, kMemberNames[m]);
      return;
    }
    std::string& text = pending_[m].emplace();
    append_json_string(value, text);
  }
  void confidence(Member m, float value) {
    std::string& text = pending_[m].emplace();
    numbers_.append(static_cast<double>(value), text);
  }
  // The input snapshot itself is moved into the records once the resolution is done.
  void raw_context(const RawAppSnapshot& snapshot) {
    raw_is_input_ = &snapshot == &input_;
    if (!raw_is_input_) records_.raw = snapshot;
  }
  void raw_context(RawAppSnapshot&& snapshot) {
    raw_is_input_ = false;
    records_.raw = std::move(snapshot);
  }
  bool raw_is_input() const { return raw_is_input_; }
  void facts(CandidateFacts* list) {
    if (list != nullptr) {
      records_.facts = std::move(*list);
    } else {
      records_.facts.clear();
    }
  }
  void context(const ResolvedContext&) {}
  // The kept members written, merged once into the caller's (both ascending by name), a later
  // write of a name having replaced the earlier one.
  void finish() {
    std::vector<KeptMember>& given = metadata_.kept;
    std::vector<KeptMember> merged;
    merged.reserve(given.size() + kMemberCount);
    auto theirs = given.begin();
    for (size_t m = 0; m < kMemberCount; ++m) {
      if (!pending_[m]) continue;
      const std::string_view name = kMemberNames[m];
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

// The resolution's members written as text into one scratch buffer as they come, one slot per
// member (a later write replaces an earlier one, as in the tree), then merged in name order with
// the caller's members into the metadata object's text.
class MetadataText {
 public:
  // Anything but an object is taken as an empty one, as the tree form replaces it by one.
  MetadataText(const nlohmann::json& input, std::string& out)
      : input_(input.is_object() ? input : empty_), out_(out) {
    scratch_.reserve(4096);
  }

  MetadataText(const MetadataText&) = delete;
  MetadataText& operator=(const MetadataText&) = delete;

  const nlohmann::json& input() const { return input_; }
  bool has(Member m) const { return input_.contains(kMemberNames[m]); }
  void text(Member m, const std::string& value) {
    begin(m);
    append_json_string(value, scratch_);
    end(m);
  }
  void confidence(Member m, float value) {
    begin(m);
    numbers_.append(static_cast<double>(value), scratch_);
    end(m);
  }
  void raw_context(const RawAppSnapshot& snapshot) {
    begin(kRawContext);
    append_raw_app_snapshot_value(snapshot, scratch_);
    end(kRawContext);
  }
  void facts(CandidateFacts* list) {
    begin(kCandidateFacts);
    append_candidate_facts(list, scratch_, numbers_);
    end(kCandidateFacts);
  }
  void context(const ResolvedContext& context) {
    begin(kResolvedContext);
    append_resolved_context_value(context, scratch_, numbers_);
    end(kResolvedContext);
    begin(kResolutionMeta);
    append_resolution_meta_value(context.source, scratch_, numbers_);
    end(kResolutionMeta);
  }

  void finish() {
    out_.reserve(out_.size() + scratch_.size() + 1024);
    out_ += '{';
    bool first = true;
    auto write_name = [&](std::string_view name) {
      if (!first) out_ += ',';
      first = false;
      append_json_string(name, out_);
      out_ += ':';
    };
    const auto& given = input_.get_ref<const nlohmann::json::object_t&>();
    auto theirs = given.begin();
    for (size_t m = 0; m < kMemberCount; ++m) {
      const Slot& slot = slots_[m];
      if (!slot.written) continue;
      const std::string_view name = kMemberNames[m];
      for (; theirs != given.end() && std::string_view(theirs->first) < name; ++theirs) {
        write_name(theirs->first);
        append_json_value(theirs->second, out_);
      }
      if (theirs != given.end() && std::string_view(theirs->first) == name) ++theirs;
      write_name(name);
      out_.append(scratch_, slot.begin, slot.end - slot.begin);
    }
    for (; theirs != given.end(); ++theirs) {
      write_name(theirs->first);
      append_json_value(theirs->second, out_);
    }
    out_ += '}';
  }

 private:
  struct Slot {
    size_t begin = 0;
    size_t end = 0;
    bool written = false;
  };

  // A rewritten member leaves its earlier text unused in the scratch buffer.
  void begin(Member m) { slots_[m] = Slot{scratch_.size(), 0, true}; }
  void end(Member m) { slots_[m].end = scratch_.size(); }

  // Declared before input_, which may refer to it.
  const nlohmann::json empty_ = nlohmann::json::object();
  const nlohmann::json& input_;
  std::string& out_;
  std::string scratch_;
  JsonNumberMemo numbers_;
  std::array<Slot, kMemberCount> slots_{};
};

void put_text(auto& sink, Member m, const std::optional<std::string>& text) {
  if (text) sink.text(m, *text);
}

template <typename Sink>
ContextResolution resolve_into(const RawAppSnapshot& snapshot, std::string_view source_type,
                               Sink& metadata, std::optional<std::string>& title_slot,
                               ProjectLookups* lookups) {
  const bool is_private = snapshot.privacy_mode;
  std::optional<ProjectLookups> own_lookups;
  if (lookups == nullptr) lookups = &own_lookups.emplace();
  const SnapshotView view(snapshot, *lookups);
  ResolverOutput output = run_resolver(view);
  ResolvedContext context = std::move(output.context);
  if (is_private) {
    // The window's own texts stay out of everything stored for a private sample.
    context.raw.window_title.reset();
    context.raw.url.reset();
  }

  // A private sample gets no detail: every extractor reads the window's texts.
  std::optional<ActiveDetail> detail;
  if (source_type != "browser" && !is_private) {
    const DetailInput input{source_type, view, metadata.input()};
    for (const auto& extractor : detail_extractors()) {
      if (!extractor->applies(input)) continue;
      detail = extractor->describe(input, context);
      break;
    }
  }
  if (detail) {
    merge_detail(context, *detail);
    metadata.text(kExtractorId, detail->extractor_id);
    metadata.confidence(kExtractorConfidence, detail->confidence);
    put_text(metadata, kIdentityAnchorType, detail->anchor_type);
    put_text(metadata, kIdentityAnchorName, detail->anchor_name);
    put_text(metadata, kIdentityAnchorKey, detail->anchor_key);
  }

  if (is_private) {
    metadata.raw_context(without_private_texts(snapshot));
    metadata.facts(nullptr);
  } else {
    metadata.raw_context(snapshot);
    metadata.facts(&output.facts);
  }
  metadata.context(context);
  const std::string surface(surface_kind_name(context.surface.value));
  metadata.text(kSurfaceKind, surface);

  const auto artifact_name = name_of(context.artifact);
  const auto container_name = name_of(context.container);
  const auto focus_name = name_of(context.focus);
  const auto context_title =
      first_of({detail ? detail->context_title : std::nullopt, artifact_name, container_name,
                is_private ? std::nullopt : title_hint(snapshot)});
  if (context_title) {
    metadata.text(kContextTitle, *context_title);
    if (!title_slot) title_slot = context_title;
  }
  const auto active_detail = first_of(
      {detail ? detail->active_detail : std::nullopt, artifact_name, focus_name, context_title});
  put_text(metadata, kActiveDetail, active_detail);
  put_text(metadata, kDetailType,
           first_of({detail ? detail->detail_type : std::nullopt, kind_of(context.artifact),
                     kind_of(context.focus)}));
  if (context.activity && context.activity->kind) {
    metadata.text(kActivityKind, std::string(activity_kind_name(*context.activity->kind)));
  }
  metadata.confidence(kSemanticConfidence, context.source.overall_confidence);

  std::optional<std::string> workspace;
  if (detail && detail->app_workspace) {
    workspace = detail->app_workspace;
  } else if (container_name && is_workspace_kind(kind_of(context.container))) {
    workspace = container_name;
  }
  // Only the caller's own hint is looked for: nothing above writes one.
  const bool had_hint = metadata.has(kWorkspaceHint);
  if (workspace) {
    metadata.text(kAppWorkspace, *workspace);
    if (!had_hint) metadata.text(kWorkspaceHint, *workspace);
  } else if (!had_hint) {
    put_text(metadata, kWorkspaceHint,
             first_of({detail ? detail->workspace_hint : std::nullopt, container_name}));
  }

  std::optional<std::string> thread = name_of(context.thread);
  if (!thread && kind_of(context.focus) == "thread") thread = focus_name;
  if (!thread) {
    const auto kind = kind_of(context.artifact);
    if (kind == "conversation" || kind == "channel") thread = artifact_name;
  }
  put_text(metadata, kThreadName, thread);

  if (context.identity_anchor) {
    put_text(metadata, kIdentityAnchorType, context.identity_anchor->kind);
    put_text(metadata, kIdentityAnchorName, context.identity_anchor->name);
    put_text(metadata, kIdentityAnchorKey, context.identity_anchor->key);
    metadata.confidence(kIdentityScore, context.identity_anchor->confidence);
  }

  const auto series_name = name_of(context.meeting_series);
  put_text(metadata, kMeetingSeriesName, series_name);
  const auto series_key = context.meeting_series ? context.meeting_series->key : std::nullopt;
  const bool is_meeting =
      source_type == "meeting" || kind_of(context.artifact) == "meeting" ||
      (context.activity && context.activity->kind == ActivityKind::kPresenting) ||
      is_meeting_app(snapshot.app_name);
  if (series_key) {
    metadata.text(kMeetingSeriesKey, *series_key);
  } else if (is_meeting) {
    const std::string name =
        first_of({series_name, context_title, active_detail,
                  is_private ? std::nullopt : snapshot.window_title})
            .value_or(snapshot.app_name);
    metadata.text(kMeetingSeriesKey,
                  stable_hash_hex("meeting::" + snapshot.app_name + "::" + name));
  }
  metadata.finish();

  ContextResolution resolution;
  resolution.surface_kind = surface;
  resolution.meta = context.source;
  resolution.context = std::move(context);
  return resolution;
}

}  // namespace

ContextResolution resolve_context(const RawAppSnapshot& snapshot, std::string_view source_type,
                                  nlohmann::json& metadata,
                                  std::optional<std::string>& title_slot,
                                  ProjectLookups* lookups) {
  if (!metadata.is_object()) metadata = nlohmann::json::object();
  MetadataTree sink(metadata);
  return resolve_into(snapshot, source_type, sink, title_slot, lookups);
}

ContextResolution resolve_context_flat(RawAppSnapshot snapshot, std::string_view source_type,
                                       BlockMetadata& metadata,
                                       std::optional<std::string>& title_slot,
                                       ResolutionRecords& records, ProjectLookups* lookups) {
  MetadataTyped sink(metadata, records, snapshot);
  ContextResolution resolution = resolve_into(snapshot, source_type, sink, title_slot, lookups);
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

ContextResolution resolve_context_text(const RawAppSnapshot& snapshot,
                                       std::string_view source_type,
                                       const nlohmann::json& metadata,
                                       std::optional<std::string>& title_slot,
                                       std::string& metadata_text, ProjectLookups* lookups) {
  MetadataText sink(metadata, metadata_text);
  return resolve_into(snapshot, source_type, sink, title_slot, lookups);
}

}  // namespace vesperly
