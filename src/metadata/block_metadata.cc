#include "metadata/block_metadata.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/canonical_json.h"
#include "base/json_text.h"
#include "base/utf8.h"
#include "metadata/metadata_lookups.h"
#include "metadata/stored_records.h"

namespace vesperly {
namespace {

using nlohmann::json;

// The record read from one member text, kept for the rows after it: reading a record again from
// the same text gives the same value. Bounded; emptied when full rather than evicting, as one
// listing rarely holds more.
template <typename Value>
class MemberMemo {
 public:
  // A text the scan's memo holds is found by the memo's name for it, sparing hashing its bytes.
  template <typename Read>
  const Value& get(const JsonMemberSpan& member, Read read) {
    if (member.known != 0) {
      if (auto it = by_known_.find(member.known); it != by_known_.end()) return it->second;
      if (by_known_.size() >= kMostTexts) by_known_.clear();
      return by_known_.emplace(member.known, read(member.value)).first->second;
    }
    const std::string_view text = member.value;
    if (auto it = values_.find(text); it != values_.end()) return it->second;
    if (values_.size() >= kMostTexts) values_.clear();
    return values_.emplace(std::string(text), read(text)).first->second;
  }

 private:
  static constexpr size_t kMostTexts = 256;
  std::unordered_map<uint64_t, Value> by_known_;
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, Value, TextHash, std::equal_to<>> values_;
};

using ContextValue = std::optional<Shared<ResolvedContext>>;
using MetaValue = std::optional<Shared<ResolutionMeta>>;
using VisibleValue = std::optional<Shared<std::vector<VisibleContextSummary>>>;

// What typed members are read with; without memos every record is read from its own text.
struct Memos {
  MemberMemo<ContextValue> contexts;
  MemberMemo<MetaValue> metas;
  MemberMemo<VisibleValue> visible;
};

// A member of a stored-form text is in the stored form itself: built without the library's
// lexer, and without checking again what the scan of the whole text checked.
std::optional<json> member_value(std::string_view span) { return checked_canonical_value(span); }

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

std::optional<int64_t> integer_of(std::string_view span) {
  int64_t number = 0;
  auto [ptr, ec] = std::from_chars(span.data(), span.data() + span.size(), number);
  if (ec != std::errc() || ptr != span.data() + span.size()) return std::nullopt;
  return number;
}

std::optional<double> number_of(std::string_view span) {
  if (span.empty() || !(span.front() == '-' || (span.front() >= '0' && span.front() <= '9'))) {
    return std::nullopt;
  }
  double number = 0;
  auto [ptr, ec] = std::from_chars(span.data(), span.data() + span.size(), number);
  if (ec != std::errc() || ptr != span.data() + span.size()) return std::nullopt;
  return number;
}

std::optional<bool> flag_of(std::string_view span) {
  if (span == "true") return true;
  if (span == "false") return false;
  return std::nullopt;
}

std::optional<std::vector<std::string>> texts_of(std::string_view span) {
  auto value = member_value(span);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const json& element : *value) {
    if (!element.is_string()) return std::nullopt;
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

// A record in the form the program writes is read straight from its text. Anything else goes
// to the resolver's lookups, which read a metadata object: each is handed one holding only its
// member.
template <typename Record, typename Lookup>
std::optional<Shared<Record>> record_of(const char* name, std::string_view span, Lookup lookup) {
  if (auto direct = stored_record<Record>(span)) return Shared<Record>(std::move(*direct));
  json holder = json::object();
  if (auto value = member_value(span)) holder[name] = std::move(*value);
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

void append_flag(bool flag, std::string& out) { out += flag ? "true" : "false"; }

void append_number(double number, std::string& out) { append_json_value(json(number), out); }

// One typed member: its name, the part it belongs to, how it is read from its text (false when
// the text holds no value of its kind), and how it is written (false when absent).
struct TypedMember {
  std::string_view name;
  MetadataPart part;
  bool (*read)(const JsonMemberSpan& member, Memos* memos, BlockMetadata& out);
  bool (*write)(const BlockMetadata& metadata, std::string& out);
  void (*clear)(BlockMetadata& metadata);
};

#define VSP_TEXT_MEMBER(NAME, PART, FIELD)                                          \
  TypedMember {                                                                      \
    NAME, PART,                                                                      \
        [](const JsonMemberSpan& m, Memos*, BlockMetadata& o) {                      \
          o.FIELD = canonical_string_value(m.value);                                 \
          return o.FIELD.has_value();                                                \
        },                                                                           \
        [](const BlockMetadata& md, std::string& out) {                              \
          if (!md.FIELD) return false;                                               \
          append_json_string(*md.FIELD, out);                                        \
          return true;                                                               \
        },                                                                           \
        [](BlockMetadata& md) { md.FIELD.reset(); }                                  \
  }

#define VSP_VALUE_MEMBER(NAME, PART, FIELD, READ, APPEND)                           \
  TypedMember {                                                                      \
    NAME, PART,                                                                      \
        [](const JsonMemberSpan& m, Memos*, BlockMetadata& o) {                      \
          o.FIELD = READ(m.value);                                                   \
          return o.FIELD.has_value();                                                \
        },                                                                           \
        [](const BlockMetadata& md, std::string& out) {                              \
          if (!md.FIELD) return false;                                               \
          APPEND(*md.FIELD, out);                                                    \
          return true;                                                               \
        },                                                                           \
        [](BlockMetadata& md) { md.FIELD.reset(); }                                  \
  }

void append_texts(const std::vector<std::string>& texts, std::string& out) {
  out += '[';
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(texts[i], out);
  }
  out += ']';
}

// A member held as its stored-form text is written back as it is.
void append_stored_text(const std::string& text, std::string& out) { out += text; }

std::optional<int64_t> integer_value(const json& value) {
  if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

std::optional<WindowBounds> bounds_of(std::string_view span) {
  auto value = member_value(span);
  if (!value || !value->is_object() || value->size() != 4) return std::nullopt;
  WindowBounds bounds;
  for (auto [name, field] : {std::pair{"x", &bounds.x}, std::pair{"y", &bounds.y},
                             std::pair{"w", &bounds.w}, std::pair{"h", &bounds.h}}) {
    auto it = value->find(name);
    if (it == value->end()) return std::nullopt;
    auto number = integer_value(*it);
    if (!number) return std::nullopt;
    *field = *number;
  }
  return bounds;
}

void append_bounds(const WindowBounds& bounds, std::string& out) {
  out += "{\"h\":";
  append_json_integer(bounds.h, out);
  out += ",\"w\":";
  append_json_integer(bounds.w, out);
  out += ",\"x\":";
  append_json_integer(bounds.x, out);
  out += ",\"y\":";
  append_json_integer(bounds.y, out);
  out += '}';
}

std::optional<MeetingOverlayPart> overlay_of(std::string_view span) {
  auto value = member_value(span);
  if (!value || !value->is_object() || value->size() != 6) return std::nullopt;
  const json& o = *value;
  auto active = o.find("active");
  auto confidence = o.find("confidence");
  auto title = o.find("meetingTitle");
  auto provider = o.find("provider");
  auto source = o.find("source");
  auto started = o.find("startedAtMs");
  if (active == o.end() || !active->is_boolean()) return std::nullopt;
  if (confidence == o.end() || !(confidence->is_number() || confidence->is_null())) {
    return std::nullopt;
  }
  if (title == o.end() || !(title->is_string() || title->is_null())) return std::nullopt;
  if (provider == o.end() || !provider->is_string()) return std::nullopt;
  if (source == o.end() || !source->is_string()) return std::nullopt;
  if (started == o.end()) return std::nullopt;
  auto started_at = integer_value(*started);
  if (!started_at) return std::nullopt;
  MeetingOverlayPart overlay;
  overlay.active = active->get<bool>();
  if (confidence->is_number()) overlay.confidence = confidence->get<double>();
  if (title->is_string()) overlay.meeting_title = title->get<std::string>();
  overlay.provider = provider->get<std::string>();
  overlay.source = source->get<std::string>();
  overlay.started_at_ms = *started_at;
  return overlay;
}

void append_overlay(const MeetingOverlayPart& overlay, std::string& out) {
  out += "{\"active\":";
  append_flag(overlay.active, out);
  out += ",\"confidence\":";
  if (overlay.confidence) {
    append_number(*overlay.confidence, out);
  } else {
    out += "null";
  }
  out += ",\"meetingTitle\":";
  if (overlay.meeting_title) {
    append_json_string(*overlay.meeting_title, out);
  } else {
    out += "null";
  }
  out += ",\"provider\":";
  append_json_string(overlay.provider, out);
  out += ",\"source\":";
  append_json_string(overlay.source, out);
  out += ",\"startedAtMs\":";
  append_json_integer(overlay.started_at_ms, out);
  out += '}';
}

// The members of an object, each value as its text in the stored form.
std::optional<std::vector<InputTotal>> totals_of(std::string_view span) {
  auto value = member_value(span);
  if (!value || !value->is_object()) return std::nullopt;
  std::vector<InputTotal> totals;
  totals.reserve(value->size());
  for (const auto& [name, total] : value->items()) totals.push_back({name, json_text(total)});
  return totals;
}

void append_totals(const std::vector<InputTotal>& totals, std::string& out) {
  out += '{';
  for (size_t i = 0; i < totals.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(totals[i].name, out);
    out += ':';
    out += totals[i].value;
  }
  out += '}';
}

// Any value: the member's text, already in the stored form.
std::optional<std::string> any_value_of(std::string_view span) { return std::string(span); }

// In ascending byte order of their names, the order the stored text holds them in.
const std::vector<TypedMember>& typed_members() {
  static const std::vector<TypedMember> members = [] {
    std::vector<TypedMember> table = {
      VSP_TEXT_MEMBER("activeDetail", MetadataPart::kPage, page.active_detail),
      VSP_TEXT_MEMBER("browserName", MetadataPart::kPage, page.browser_name),
      VSP_TEXT_MEMBER("browserUrl", MetadataPart::kPage, page.browser_url),
      VSP_TEXT_MEMBER("cwd", MetadataPart::kWorkspace, workspace.cwd),
      VSP_TEXT_MEMBER("detailType", MetadataPart::kPage, page.detail_type),
      VSP_TEXT_MEMBER("displayId", MetadataPart::kWindow, window.display_id),
      VSP_TEXT_MEMBER("documentPath", MetadataPart::kWorkspace, workspace.document_path),
      VSP_VALUE_MEMBER("extensionEnriched", MetadataPart::kPage, page.extension_enriched,
                       flag_of, append_flag),
      VSP_TEXT_MEMBER("extensionBlockId", MetadataPart::kPage, page.extension_block_id),
      VSP_TEXT_MEMBER("sourceType", MetadataPart::kPage, page.source_type),
      VSP_TEXT_MEMBER("inferredDomain", MetadataPart::kPage, page.inferred_domain),
      VSP_VALUE_MEMBER("isFrontmost", MetadataPart::kWindow, window.is_frontmost, flag_of,
                       append_flag),
      VSP_TEXT_MEMBER("mediaAlbum", MetadataPart::kMedia, media.album),
      VSP_TEXT_MEMBER("mediaArtist", MetadataPart::kMedia, media.artist),
      VSP_TEXT_MEMBER("mediaTitle", MetadataPart::kMedia, media.title),
      VSP_VALUE_MEMBER("meetingActive", MetadataPart::kMeeting, meeting.active, flag_of,
                       append_flag),
      VSP_TEXT_MEMBER("meetingAttributionSource", MetadataPart::kMeeting,
                      meeting.attribution_source),
      VSP_VALUE_MEMBER("meetingOverlay", MetadataPart::kMeeting, meeting.overlay, overlay_of,
                       append_overlay),
      VSP_TEXT_MEMBER("meetingProvider", MetadataPart::kMeeting, meeting.provider),
      VSP_VALUE_MEMBER("processId", MetadataPart::kWindow, window.process_id, integer_of,
                       append_json_integer),
      VSP_VALUE_MEMBER("screenIndex", MetadataPart::kWindow, window.screen_index, integer_of,
                       append_json_integer),
      VSP_TEXT_MEMBER("screenName", MetadataPart::kWindow, window.screen_name),
      VSP_TEXT_MEMBER("tabGroupName", MetadataPart::kPage, page.tab_group_name),
      VSP_TEXT_MEMBER("tabKey", MetadataPart::kPage, page.tab_key),
      VSP_VALUE_MEMBER("webAppContext", MetadataPart::kPage, page.web_app_context, any_value_of,
                       append_stored_text),
      VSP_VALUE_MEMBER("windowBounds", MetadataPart::kWindow, window.bounds, bounds_of,
                       append_bounds),
      VSP_TEXT_MEMBER("windowIdentity", MetadataPart::kWindow, window.identity),
      VSP_TEXT_MEMBER("windowTitle", MetadataPart::kWindow, window.title),
      VSP_TEXT_MEMBER("workspaceHint", MetadataPart::kWorkspace, workspace.hint),
      VSP_VALUE_MEMBER("checkpointCount", MetadataPart::kFlush, flush.checkpoint_count,
                       integer_of, append_json_integer),
      VSP_TEXT_MEMBER("flushReason", MetadataPart::kFlush, flush.flush_reason),
      VSP_VALUE_MEMBER("interactionConfidence", MetadataPart::kInteraction,
                       interaction.confidence, number_of, append_number),
      VSP_VALUE_MEMBER("interactionEvidence", MetadataPart::kInteraction, interaction.evidence,
                       any_value_of, append_stored_text),
      VSP_TEXT_MEMBER("interactionMode", MetadataPart::kInteraction, interaction.mode),
      VSP_VALUE_MEMBER("interactionPrimitiveSummary", MetadataPart::kInputTotals, input_totals,
                       totals_of, append_totals),
      VSP_TEXT_MEMBER("interactionShape", MetadataPart::kInteraction, interaction.shape),
      VSP_TEXT_MEMBER("interactionSource", MetadataPart::kInteraction, interaction.source),
      VSP_VALUE_MEMBER("isInterrupt", MetadataPart::kFlush, flush.is_interrupt, flag_of,
                       append_flag),
      TypedMember{"resolutionMeta", MetadataPart::kResolutionMeta,
                  [](const JsonMemberSpan& m, Memos* memos, BlockMetadata& o) {
                    o.resolution_meta = memoised_record<ResolutionMeta>(
                        "resolutionMeta", m, memos ? &memos->metas : nullptr,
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
                        "resolvedContext", m, memos ? &memos->contexts : nullptr,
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
      VSP_TEXT_MEMBER("surfaceKind", MetadataPart::kSurfaceKind, surface_kind),
      VSP_VALUE_MEMBER("switchCount", MetadataPart::kFlush, flush.switch_count, integer_of,
                       append_json_integer),
      TypedMember{"visibleContexts", MetadataPart::kVisibleContexts,
                  [](const JsonMemberSpan& m, Memos* memos, BlockMetadata& o) {
                    o.visible_contexts = memoised_record<std::vector<VisibleContextSummary>>(
                        "visibleContexts", m, memos ? &memos->visible : nullptr,
                        lookup_visible_contexts);
                    return o.visible_contexts.has_value();
                  },
                  [](const BlockMetadata& md, std::string& out) {
                    if (!md.visible_contexts) return false;
                    append_json_value(visible_contexts_to_json(**md.visible_contexts), out);
                    return true;
                  },
                  [](BlockMetadata& md) { md.visible_contexts.reset(); }},
      VSP_VALUE_MEMBER("workflowTags", MetadataPart::kFlush, flush.workflow_tags, texts_of,
                       append_texts),
    };
    std::sort(table.begin(), table.end(),
              [](const TypedMember& a, const TypedMember& b) { return a.name < b.name; });
    return table;
  }();
  return members;
}

#undef VSP_TEXT_MEMBER
#undef VSP_VALUE_MEMBER

const TypedMember* typed_member(std::string_view name) {
  const auto& members = typed_members();
  auto it = std::lower_bound(members.begin(), members.end(), name,
                             [](const TypedMember& m, std::string_view n) { return m.name < n; });
  return it != members.end() && it->name == name ? &*it : nullptr;
}

// Names in std::string's order (bytes as unsigned), byte by byte: names are short and mostly
// differ in their first bytes, where a call to compare each pair cost more than the comparison.
int name_order(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool has_escape(std::string_view name) {
  for (char c : name) {
    if (c == '\\') return true;
  }
  return false;
}

// The typed parts asked for, read as the lookups read them. The members and the typed table both
// ascend by name, so one walk over the two finds them, rather than a search per member. A name
// with an escape is no typed name, and only such a name can stand out of byte order.
void read_parts(const std::vector<JsonMemberSpan>& members, MetadataParts parts, Memos* memos,
                BlockMetadata& out) {
  const auto& typed = typed_members();
  auto next = typed.begin();
  for (const JsonMemberSpan& member : members) {
    if (has_escape(member.name)) continue;
    int order = -1;
    while (next != typed.end() && (order = name_order(next->name, member.name)) < 0) ++next;
    if (next == typed.end()) return;
    if (order == 0 && parts.has(next->part)) (void)next->read(member, memos, out);
  }
}

}  // namespace

PagePart::PagePart() = default;
PagePart::PagePart(const PagePart&) = default;
PagePart::PagePart(PagePart&&) noexcept = default;
PagePart& PagePart::operator=(const PagePart&) = default;
PagePart& PagePart::operator=(PagePart&&) noexcept = default;
PagePart::~PagePart() = default;
bool PagePart::operator==(const PagePart&) const = default;

BlockMetadata::BlockMetadata() = default;
BlockMetadata::BlockMetadata(const BlockMetadata&) = default;
BlockMetadata::BlockMetadata(BlockMetadata&&) noexcept = default;
BlockMetadata& BlockMetadata::operator=(const BlockMetadata&) = default;
BlockMetadata& BlockMetadata::operator=(BlockMetadata&&) noexcept = default;
BlockMetadata::~BlockMetadata() = default;
bool BlockMetadata::operator==(const BlockMetadata&) const = default;

std::string encode_block_metadata(const BlockMetadata& metadata) {
  std::string out = "{";
  const auto& typed = typed_members();
  auto next_typed = typed.begin();
  std::string value;
  bool first = true;
  auto name = [&](std::string_view raw) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += raw;
    out += "\":";
  };
  auto typed_until = [&](const std::string_view* bound) {
    for (; next_typed != typed.end() && (bound == nullptr || next_typed->name < *bound);
         ++next_typed) {
      value.clear();
      if (!next_typed->write(metadata, value)) continue;
      name(next_typed->name);
      out += value;
    }
  };
  for (const KeptMember& kept : metadata.kept) {
    const std::string_view bound = kept.name;
    typed_until(&bound);
    name(kept.name);
    out += kept.value;
  }
  typed_until(nullptr);
  out += '}';
  return out;
}

BlockMetadata block_metadata_of_value(const nlohmann::json& value) {
  if (!value.is_object()) return {};
  auto decoded = decode_block_metadata(json_text(value));
  return decoded.ok() ? std::move(decoded).value() : BlockMetadata{};
}

std::optional<std::string> block_metadata_text(const BlockMetadata& metadata,
                                               std::string_view name) {
  // A typed name the typed part does not hold may still be kept, as a value of another kind.
  if (const TypedMember* typed = typed_member(name)) {
    std::string text;
    if (typed->write(metadata, text)) return canonical_string_value(text);
  }
  if (const KeptMember* kept = find_kept_member(metadata, name)) {
    return canonical_string_value(kept->value);
  }
  return std::nullopt;
}

namespace {

// Where a kept member of `name` is, or would go: the kept members stay ascending by name.
template <typename Kept>
auto kept_position(Kept& kept, std::string_view name) {
  auto before = [](const KeptMember& m, std::string_view n) {
    return std::string_view(m.name) < n;
  };
  return std::lower_bound(kept.begin(), kept.end(), name, before);
}

}  // namespace

const KeptMember* find_kept_member(const BlockMetadata& metadata, std::string_view name) {
  auto it = kept_position(metadata.kept, name);
  return it != metadata.kept.end() && it->name == name ? &*it : nullptr;
}

void set_kept_member(BlockMetadata& metadata, std::string_view name, std::string value) {
  auto it = kept_position(metadata.kept, name);
  if (it != metadata.kept.end() && it->name == name) {
    it->value = std::move(value);
    return;
  }
  metadata.kept.insert(it, KeptMember{std::string(name), std::move(value)});
}

void erase_kept_member(BlockMetadata& metadata, std::string_view name) {
  auto it = kept_position(metadata.kept, name);
  if (it != metadata.kept.end() && it->name == name) metadata.kept.erase(it);
}

Result<BlockMetadata> decode_block_metadata(std::string_view text) {
  std::vector<JsonMemberSpan> members;
  std::string rewritten;
  if (!is_canonical_json(text, &members)) {
    if (!is_valid_utf8(text)) return Error{"block_metadata: invalid UTF-8"};
    json parsed = parse_json_text(text);
    if (parsed.is_discarded()) return Error{"block_metadata: not JSON"};
    rewritten = json_text(parsed);
    text = rewritten;
    (void)is_canonical_json(text, &members);
  }
  if (text.empty() || text.front() != '{') return Error{"block_metadata: not an object"};

  BlockMetadata metadata;
  std::string written;
  for (const JsonMemberSpan& member : members) {
    const TypedMember* typed = typed_member(member.name);
    if (typed != nullptr && typed->read(member, nullptr, metadata)) {
      // A value the typed form would write otherwise (an integral confidence, a context with a
      // member it does not know) stays the text it came with.
      written.clear();
      (void)typed->write(metadata, written);
      if (written == member.value) continue;
      typed->clear(metadata);
    }
    metadata.kept.push_back(KeptMember{std::string(member.name), std::string(member.value)});
  }
  return metadata;
}

struct BlockMetadataReader::State {
  CheckedTexts* checked_texts;
  std::vector<JsonMemberSpan> members;
  CanonicalMemo checked;
  Memos memos;
};

BlockMetadataReader::BlockMetadataReader(CheckedTexts* checked)
    : state_(std::make_unique<State>(State{checked, {}, {}, {}})) {}
BlockMetadataReader::~BlockMetadataReader() = default;

MetadataReading BlockMetadataReader::read(std::string_view stored, MetadataParts parts,
                                          std::string& rewritten, BlockMetadata& out,
                                          bool& lifted) {
  lifted = false;
  State& s = *state_;
  // The one scan for the stored form checks the UTF-8 too; only a text in another form is
  // checked apart.
  const bool canonical = s.checked_texts ? s.checked_texts->check(stored, &s.members, &s.checked)
                                         : is_canonical_json(stored, &s.members, &s.checked);
  if (canonical) {
    if (!s.members.empty()) {
      read_parts(s.members, parts, &s.memos, out);
      lifted = true;
    }
    return MetadataReading::kStoredForm;
  }
  if (!is_valid_utf8(stored)) return MetadataReading::kNotUtf8;
  json parsed = parse_json_text(stored);
  if (parsed.is_discarded()) return MetadataReading::kNotJson;
  rewritten = json_text(parsed);
  if (parsed.is_object()) {
    (void)is_canonical_json(rewritten, &s.members, &s.checked);
    read_parts(s.members, parts, &s.memos, out);
    lifted = true;
  }
  return MetadataReading::kRewritten;
}

const std::vector<JsonMemberSpan>& BlockMetadataReader::members() const { return state_->members; }

std::optional<Shared<ResolvedContext>> read_resolved_context_member(std::string_view value) {
  return record_of<ResolvedContext>("resolvedContext", value, lookup_resolved_context);
}

std::optional<Shared<ResolutionMeta>> read_resolution_meta_member(std::string_view value) {
  return record_of<ResolutionMeta>("resolutionMeta", value, lookup_resolution_meta);
}

std::optional<Shared<std::vector<VisibleContextSummary>>> read_visible_contexts_member(
    std::string_view value) {
  return record_of<std::vector<VisibleContextSummary>>("visibleContexts", value,
                                                       lookup_visible_contexts);
}

}  // namespace vesperly
