// The typed members of BlockMetadata held as plain values (texts, flags, numbers, bounds, the
// meeting overlay, input totals): each one's reading from and writing to its stored text, and the
// table of all typed members. The structured values are read in
// block_metadata_structured_members.cc, so this unit compiles no JSON tree.
#include "metadata/block_metadata_members.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "base/canonical_json.h"
#include "base/json_text.h"

namespace vesperly {
namespace typed_metadata {
namespace {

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

void append_flag(bool flag, std::string& out) { out += flag ? "true" : "false"; }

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

void append_overlay(const MeetingOverlayPart& overlay, std::string& out) {
  out += "{\"active\":";
  append_flag(overlay.active, out);
  out += ",\"confidence\":";
  if (overlay.confidence) {
    append_json_number(*overlay.confidence, out);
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

}  // namespace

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
      VSP_VALUE_MEMBER("meetingOverlay", MetadataPart::kMeeting, meeting.overlay, meeting_overlay_of,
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
      VSP_VALUE_MEMBER("windowBounds", MetadataPart::kWindow, window.bounds, window_bounds_of,
                       append_bounds),
      VSP_TEXT_MEMBER("windowIdentity", MetadataPart::kWindow, window.identity),
      VSP_TEXT_MEMBER("windowTitle", MetadataPart::kWindow, window.title),
      VSP_TEXT_MEMBER("workspaceHint", MetadataPart::kWorkspace, workspace.hint),
      VSP_VALUE_MEMBER("checkpointCount", MetadataPart::kFlush, flush.checkpoint_count,
                       integer_of, append_json_integer),
      VSP_TEXT_MEMBER("flushReason", MetadataPart::kFlush, flush.flush_reason),
      VSP_VALUE_MEMBER("interactionConfidence", MetadataPart::kInteraction,
                       interaction.confidence, number_of, append_json_number),
      VSP_VALUE_MEMBER("interactionEvidence", MetadataPart::kInteraction, interaction.evidence,
                       any_value_of, append_stored_text),
      VSP_TEXT_MEMBER("interactionMode", MetadataPart::kInteraction, interaction.mode),
      VSP_VALUE_MEMBER("interactionPrimitiveSummary", MetadataPart::kInputTotals, input_totals,
                       input_totals_of, append_totals),
      VSP_TEXT_MEMBER("interactionShape", MetadataPart::kInteraction, interaction.shape),
      VSP_TEXT_MEMBER("interactionSource", MetadataPart::kInteraction, interaction.source),
      VSP_VALUE_MEMBER("isInterrupt", MetadataPart::kFlush, flush.is_interrupt, flag_of,
                       append_flag),
      VSP_TEXT_MEMBER("surfaceKind", MetadataPart::kSurfaceKind, surface_kind),
      VSP_VALUE_MEMBER("switchCount", MetadataPart::kFlush, flush.switch_count, integer_of,
                       append_json_integer),
      VSP_VALUE_MEMBER("workflowTags", MetadataPart::kFlush, flush.workflow_tags, text_list_of,
                       append_texts),
    };
    std::vector<TypedMember> contexts = context_members();
    table.insert(table.end(), contexts.begin(), contexts.end());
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

namespace {

// Steps the members (ascending by raw name) against `typed` (ascending by name), reading each
// member whose name is a typed one of the parts asked for. A name written with an escape may
// stand out of the raw order, so it never moves the table on.
template <typename Typed, typename NameOf>
void read_matching(const std::vector<JsonMemberSpan>& members, const Typed& typed, NameOf name_of,
                   MetadataParts parts, Memos* memos, BlockMetadata& out) {
  auto next = typed.begin();
  for (const JsonMemberSpan& member : members) {
    if (next == typed.end()) return;
    int order = name_order(name_of(*next).name, member.name);
    if (order < 0) {
      if (has_escape(member.name)) continue;
      do {
        ++next;
      } while (next != typed.end() && (order = name_order(name_of(*next).name, member.name)) < 0);
      if (next == typed.end()) return;
    }
    if (order == 0 && parts.has(name_of(*next).part)) (void)name_of(*next).read(member, memos, out);
  }
}

}  // namespace

// The typed parts asked for, read as the lookups read them. The members and the typed table both
// ascend by name, so one walk over the two finds them, rather than a search per member; with
// memos, the walk goes over only the typed members of the parts asked for, kept for as long as
// the same parts are asked for.
void read_parts(const std::vector<JsonMemberSpan>& members, MetadataParts parts, Memos* memos,
                BlockMetadata& out) {
  const auto& typed = typed_members();
  if (memos == nullptr) {
    read_matching(members, typed, [](const TypedMember& m) -> const TypedMember& { return m; },
                  parts, memos, out);
    return;
  }
  WantedMembers& wanted = memos->wanted;
  if (wanted.parts != parts) {
    wanted.parts = parts;
    wanted.members.clear();
    for (const TypedMember& member : typed) {
      if (parts.has(member.part)) wanted.members.push_back(&member);
    }
  }
  read_matching(members, wanted.members,
                [](const TypedMember* m) -> const TypedMember& { return *m; }, parts, memos, out);
}

}  // namespace typed_metadata

}  // namespace vesperly
