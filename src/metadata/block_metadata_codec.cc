// The one codec between BlockMetadata and its stored text, and BlockMetadataReader, both driven by
// the typed members' table.
#include "metadata/block_metadata.h"

#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/canonical_json.h"
#include "base/json_text.h"
#include "base/utf8.h"
#include "metadata/block_metadata_members.h"

namespace vesperly {

using typed_metadata::Memos;
using typed_metadata::read_parts;
using typed_metadata::typed_member;
using typed_metadata::typed_members;
using typed_metadata::TypedMember;
using nlohmann::json;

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
  // An unshared reading's: it keeps no member text, so the texts it checks are not copied.
  CanonicalMemo numbers = CanonicalMemo::numbers_only();
  Memos memos;
};

BlockMetadataReader::BlockMetadataReader(CheckedTexts* checked)
    : state_(std::make_unique<State>(State{checked, {}, {}, CanonicalMemo::numbers_only(), {}})) {}
BlockMetadataReader::~BlockMetadataReader() = default;

MetadataReading BlockMetadataReader::read(std::string_view stored, MetadataParts parts,
                                          std::string& rewritten, BlockMetadata& out,
                                          bool& lifted) {
  lifted = false;
  State& s = *state_;
  s.memos.shares_records = parts.shares_records();
  CanonicalMemo* memo = parts.shares_records() ? &s.checked : &s.numbers;
  // The one scan for the stored form checks the UTF-8 too; only a text in another form is
  // checked apart.
  const bool canonical = s.checked_texts ? s.checked_texts->check(stored, &s.members, memo)
                                         : is_canonical_json(stored, &s.members, memo);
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
    (void)is_canonical_json(rewritten, &s.members, memo);
    read_parts(s.members, parts, &s.memos, out);
    lifted = true;
  }
  return MetadataReading::kRewritten;
}

const std::vector<JsonMemberSpan>& BlockMetadataReader::members() const { return state_->members; }

}  // namespace vesperly
