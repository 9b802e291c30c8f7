// The table of BlockMetadata's typed members, shared by the codec and BlockMetadataReader inside
// the metadata library: for each typed name, how its value is read from its stored text, written
// back, and cleared, and the memos a reader keeps between rows. Not for use outside the library.
// Thread-safety: the table is built once and then only read; Memos belong to one reader.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/canonical_json.h"
#include "metadata/block_metadata.h"

namespace vesperly::typed_metadata {

// The record read from one member text, kept for the rows after it: reading a record again from
// the same text gives the same value. Bounded; emptied when full rather than evicting. A few
// texts: rows that repeat a context follow one another, and a walk that hands each block on and
// keeps none would otherwise hold a generation of records and text copies large enough that,
// freed at once, the heap's top goes back to the system and the next generation touches its
// pages afresh.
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
  static constexpr size_t kMostTexts = 16;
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

struct TypedMember;

// The typed members of the parts one reader last asked for, in the table's order: a walk over
// many rows matches each row's members against these few rather than the whole table (a
// listing asks for a handful of some forty names).
struct WantedMembers {
  std::optional<MetadataParts> parts;
  std::vector<const TypedMember*> members;
};

// What typed members are read with; without memos every record is read from its own text.
struct Memos {
  MemberMemo<ContextValue> contexts;
  MemberMemo<MetaValue> metas;
  MemberMemo<VisibleValue> visible;
  WantedMembers wanted;
  // Off for a reading whose texts do not repeat: each record is then read from its own text
  // and kept by its block alone.
  bool shares_records = true;
};

// One typed member: its name, the part it belongs to, how it is read from its text (false when
// the text holds no value of its kind), and how it is written (false when absent).
struct TypedMember {
  std::string_view name;
  MetadataPart part;
  bool (*read)(const JsonMemberSpan& member, Memos* memos, BlockMetadata& out);
  bool (*write)(const BlockMetadata& metadata, std::string& out);
  void (*clear)(BlockMetadata& metadata);
};

// The typed members in ascending byte order of their names, the order the stored text holds them in.
const std::vector<TypedMember>& typed_members();

// The typed members holding the resolver's records, in no order; typed_members() holds them too.
std::vector<TypedMember> context_members();

// The typed member of `name`, or null when the name is no typed one.
const TypedMember* typed_member(std::string_view name);

// The structured members' values read from their stored-form texts; nothing when the text holds
// no value of the member's kind. Defined in block_metadata_structured_members.cc.
std::optional<std::vector<std::string>> text_list_of(std::string_view span);
std::optional<WindowBounds> window_bounds_of(std::string_view span);
std::optional<MeetingOverlayPart> meeting_overlay_of(std::string_view span);
std::optional<std::vector<InputTotal>> input_totals_of(std::string_view span);

// The typed parts asked for read from the members of a stored-form text (ascending by name).
void read_parts(const std::vector<JsonMemberSpan>& members, MetadataParts parts, Memos* memos,
                BlockMetadata& out);

}  // namespace vesperly::typed_metadata
