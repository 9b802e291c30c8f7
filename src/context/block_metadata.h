// BlockMetadata: the metadata of a sample, segment or block as a value of typed parts, and the one
// codec between it and the text metadata_json stores (the compact form, members in ascending
// byte order of their names). Members the program does not type, and typed members whose stored
// text the typed form would not write back byte for byte, are kept as the text they came with,
// so decode then encode gives every stored text back unchanged. A reader decodes only the parts
// its view asks for; BlockMetadataReader keeps what many rows share between them.
// Thread-safety: plain values and pure functions; a BlockMetadataReader is not shared between
// threads.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/shared_value.h"
#include "context/resolved_context.h"
#include "context/visible_context.h"

namespace vesperly {

// The parts a reader can ask for.
enum class MetadataPart : uint32_t {
  kInteraction = 1u << 0,
  kSurfaceKind = 1u << 1,
  kResolvedContext = 1u << 2,
  kResolutionMeta = 1u << 3,
  kVisibleContexts = 1u << 4,
  kFlush = 1u << 5,
};

// A set of parts; all() is what a listing reply shows.
class MetadataParts {
 public:
  constexpr MetadataParts(std::initializer_list<MetadataPart> parts) {
    for (MetadataPart part : parts) bits_ |= static_cast<uint32_t>(part);
  }
  static constexpr MetadataParts all() {
    return {MetadataPart::kInteraction,    MetadataPart::kSurfaceKind,
            MetadataPart::kResolvedContext, MetadataPart::kResolutionMeta,
            MetadataPart::kVisibleContexts, MetadataPart::kFlush};
  }
  constexpr bool has(MetadataPart part) const {
    return (bits_ & static_cast<uint32_t>(part)) != 0;
  }
  // No part and not the text either: a row reader only checks the stored text, so it skips the
  // rows every other reading skips, for views that need a few columns of many rows.
  static constexpr MetadataParts checked_only() {
    MetadataParts parts{};
    parts.checked_only_ = true;
    return parts;
  }
  // Whether a row reader keeps the metadata text of each row.
  constexpr bool keeps_text() const { return !checked_only_; }

 private:
  uint32_t bits_ = 0;
  bool checked_only_ = false;
};

// How the user worked the window ("interaction*").
struct InteractionPart {
  std::optional<std::string> shape;
  std::optional<std::string> mode;
  std::optional<double> confidence;
  std::optional<std::string> source;
  // Any JSON value, null included.
  std::optional<nlohmann::json> evidence;

  bool operator==(const InteractionPart&) const = default;
};

// What the flush adds when a segment becomes a block.
struct FlushFacts {
  std::optional<std::string> flush_reason;
  std::optional<int64_t> switch_count;
  std::optional<int64_t> checkpoint_count;
  std::optional<bool> is_interrupt;
  std::optional<std::vector<std::string>> workflow_tags;

  bool operator==(const FlushFacts&) const = default;
};

// One member held as it came: its name (the raw text between the quotes) and its value's text.
struct KeptMember {
  std::string name;
  std::string value;

  bool operator==(const KeptMember&) const = default;
};

struct BlockMetadata {
  InteractionPart interaction;
  std::optional<std::string> surface_kind;
  // Rows read from the same member text share its record.
  std::optional<Shared<ResolvedContext>> resolved_context;
  std::optional<Shared<ResolutionMeta>> resolution_meta;
  std::optional<Shared<std::vector<VisibleContextSummary>>> visible_contexts;
  FlushFacts flush;
  // Ascending by name; never a name a typed part above holds.
  std::vector<KeptMember> kept;

  bool operator==(const BlockMetadata&) const = default;
};

// The stored text: members in ascending byte order of their names, typed parts in the form the
// resolver and the flush write them, kept members as they came.
std::string encode_block_metadata(const BlockMetadata& metadata);

// The whole value of a metadata text (in any valid JSON form; another form than the stored one
// is read as its stored form). Fails with "block_metadata: ..." when the text is no JSON object
// or not valid UTF-8.
Result<BlockMetadata> decode_block_metadata(std::string_view text);

// What a row reader makes of one stored text.
enum class MetadataReading {
  kStoredForm,  // the text is in the stored form, kept as it is
  kRewritten,   // valid JSON in another form: `rewritten` holds its stored form
  kNotJson,     // valid UTF-8 but no JSON: the row has no metadata
  kNotUtf8,     // the row cannot be read
};

// Reads stored texts row after row, decoding only the parts asked for and sharing the records
// of member texts met before (a day of blocks mostly repeats a handful of contexts). Its
// BlockMetadata is for reading only: parts not asked for and untyped members are left out, and
// members are taken as the lookups read them, without checking they would write back the same.
class BlockMetadataReader {
 public:
  BlockMetadataReader();
  ~BlockMetadataReader();
  BlockMetadataReader(const BlockMetadataReader&) = delete;
  BlockMetadataReader& operator=(const BlockMetadataReader&) = delete;

  // `out` gets the parts asked for, and `lifted` is set, only for an object with members (or
  // any object in another form); a reader leaves its own values as they are otherwise.
  MetadataReading read(std::string_view stored, MetadataParts parts, std::string& rewritten,
                       BlockMetadata& out, bool& lifted);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vesperly
