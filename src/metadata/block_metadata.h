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

#include <nlohmann/json_fwd.hpp>

#include "base/canonical_json.h"
#include "base/result.h"
#include "base/shared_value.h"
#include "metadata/resolved_context.h"
#include "metadata/visible_context.h"

namespace vesperly {

// The parts a reader can ask for.
enum class MetadataPart : uint32_t {
  kInteraction = 1u << 0,
  kSurfaceKind = 1u << 1,
  kResolvedContext = 1u << 2,
  kResolutionMeta = 1u << 3,
  kVisibleContexts = 1u << 4,
  kFlush = 1u << 5,
  kWindow = 1u << 6,
  kWorkspace = 1u << 7,
  kPage = 1u << 8,
  kMedia = 1u << 9,
  kMeeting = 1u << 10,
  kInputTotals = 1u << 11,
};

// A set of parts; all() is what a listing reply shows (the window, workspace, page, media,
// meeting and input totals parts are read only by decode_block_metadata, which reads every
// part).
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
  // The same set without `part`.
  constexpr MetadataParts without(MetadataPart part) const {
    MetadataParts parts = *this;
    parts.bits_ &= ~static_cast<uint32_t>(part);
    return parts;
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
  // The same set with the resolver's records (resolved context, provenance, visible contexts)
  // and the interaction evidence left as their member texts, read when first asked for: for
  // blocks kept in a list, most of whose readers never look at them.
  constexpr MetadataParts deferring_records() const {
    MetadataParts parts = *this;
    parts.defers_records_ = true;
    return parts;
  }
  constexpr bool defers_records() const { return defers_records_; }
  // The same set with every record read from its own text and kept by its block alone, none
  // shared with the rows around it: for a walk whose texts do not repeat (a month of blocks,
  // each with titles of its own), where keeping the texts and records met so far in case they
  // come again only copies them and holds them past their blocks.
  constexpr MetadataParts unshared() const {
    MetadataParts parts = *this;
    parts.unshared_ = true;
    return parts;
  }
  constexpr bool shares_records() const { return !unshared_; }

  constexpr bool operator==(const MetadataParts&) const = default;

 private:
  uint32_t bits_ = 0;
  bool checked_only_ = false;
  bool defers_records_ = false;
  bool unshared_ = false;
};

// How the user worked the window ("interaction*").
struct InteractionPart {
  std::optional<std::string> shape;
  std::optional<std::string> mode;
  std::optional<double> confidence;
  std::optional<std::string> source;
  // Any JSON value, null included, as its text in the stored form.
  std::optional<std::string> evidence;

  bool operator==(const InteractionPart&) const = default;
};

// Where the sampled window sat ("windowBounds" and the screen it was placed on).
struct WindowBounds {
  int64_t x = 0;
  int64_t y = 0;
  int64_t w = 0;
  int64_t h = 0;

  bool operator==(const WindowBounds&) const = default;
};

struct WindowPart {
  std::optional<int64_t> process_id;
  std::optional<int64_t> screen_index;
  std::optional<std::string> screen_name;
  std::optional<std::string> display_id;
  std::optional<bool> is_frontmost;
  std::optional<WindowBounds> bounds;
  std::optional<std::string> title;
  std::optional<std::string> identity;

  bool operator==(const WindowPart&) const = default;
};

// The front window's document, folder and project ("documentPath", "cwd", "workspaceHint").
struct WorkspacePart {
  std::optional<std::string> document_path;
  std::optional<std::string> cwd;
  std::optional<std::string> hint;

  bool operator==(const WorkspacePart&) const = default;
};

// A browser window's page and what the extension told of its tab.
struct PagePart {
  std::optional<std::string> browser_name;
  std::optional<std::string> browser_url;
  std::optional<std::string> tab_key;
  std::optional<std::string> active_detail;
  std::optional<std::string> detail_type;
  std::optional<std::string> inferred_domain;
  std::optional<bool> extension_enriched;
  // The extension's own id of a block it recorded, and "extension" as the block's source.
  std::optional<std::string> extension_block_id;
  std::optional<std::string> source_type;
  std::optional<std::string> tab_group_name;
  // Any JSON value the extension sent, as its text in the stored form.
  std::optional<std::string> web_app_context;

  // Defined in block_metadata.cc: eleven optional texts copied inline would be written again in
  // every unit that copies a page.
  PagePart();
  PagePart(const PagePart&);
  PagePart(PagePart&&) noexcept;
  PagePart& operator=(const PagePart&);
  PagePart& operator=(PagePart&&) noexcept;
  ~PagePart();

  bool operator==(const PagePart&) const;
};

// The track a media player plays ("media*").
struct MediaPart {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;

  bool operator==(const MediaPart&) const = default;
};

// The meeting a window belongs to: the extension's flags and the overlay the detection laid on.
struct MeetingOverlayPart {
  bool active = false;
  std::string provider;
  std::optional<std::string> meeting_title;
  // Nothing when it was not finite (stored as null).
  std::optional<double> confidence;
  std::string source;
  int64_t started_at_ms = 0;

  bool operator==(const MeetingOverlayPart&) const = default;
};

struct MeetingPart {
  std::optional<bool> active;
  std::optional<std::string> provider;
  std::optional<MeetingOverlayPart> overlay;
  std::optional<std::string> attribution_source;

  bool operator==(const MeetingPart&) const = default;
};

// One member of the native input totals ("interactionPrimitiveSummary"): its name and its
// value's text in the stored form, an event count wherever the program wrote it.
struct InputTotal {
  std::string name;
  std::string value;

  bool operator==(const InputTotal&) const = default;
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
  WindowPart window;
  WorkspacePart workspace;
  PagePart page;
  MediaPart media;
  MeetingPart meeting;
  InteractionPart interaction;
  std::optional<std::string> surface_kind;
  // Rows read from the same member text share its record.
  std::optional<Shared<ResolvedContext>> resolved_context;
  std::optional<Shared<ResolutionMeta>> resolution_meta;
  std::optional<Shared<std::vector<VisibleContextSummary>>> visible_contexts;
  FlushFacts flush;
  // Ascending by name; a summary that is no JSON object is kept.
  std::optional<std::vector<InputTotal>> input_totals;
  // Ascending by name; never a name a typed part above holds.
  std::vector<KeptMember> kept;

  // Defined in block_metadata.cc: the copies, moves and comparison of every part together are
  // tens of kilobytes of code, which every unit that passes metadata by value would write again.
  BlockMetadata();
  BlockMetadata(const BlockMetadata&);
  BlockMetadata(BlockMetadata&&) noexcept;
  BlockMetadata& operator=(const BlockMetadata&);
  BlockMetadata& operator=(BlockMetadata&&) noexcept;
  ~BlockMetadata();

  bool operator==(const BlockMetadata&) const;
};

// The stored text: members in ascending byte order of their names, typed parts in the form the
// resolver and the flush write them, kept members as they came.
std::string encode_block_metadata(const BlockMetadata& metadata);

// The whole value of a metadata text (in any valid JSON form; another form than the stored one
// is read as its stored form). Fails with "block_metadata: ..." when the text is no JSON object
// or not valid UTF-8.
Result<BlockMetadata> decode_block_metadata(std::string_view text);

// The metadata of a JSON value, as decode_block_metadata reads its compact text; anything but an
// object is no metadata (an empty value).
BlockMetadata block_metadata_of_value(const nlohmann::json& value);

// The string member `name` as the encoded text holds it (a typed part's text or a kept member's):
// nothing when there is no such member or it holds no string.
std::optional<std::string> block_metadata_text(const BlockMetadata& metadata,
                                               std::string_view name);

// The kept members by name. set_kept_member takes the value's text in the stored form and puts
// the member in its place by name; no typed part may hold the name.
const KeptMember* find_kept_member(const BlockMetadata& metadata, std::string_view name);
void set_kept_member(BlockMetadata& metadata, std::string_view name, std::string value);
void erase_kept_member(BlockMetadata& metadata, std::string_view name);

// What a row reader makes of one stored text.
enum class MetadataReading {
  kStoredForm,  // the text is in the stored form, kept as it is
  kRewritten,   // valid JSON in another form: `rewritten` holds its stored form
  kNotJson,     // valid UTF-8 but no JSON: the row has no metadata
  kNotUtf8,     // the row cannot be read
};

// Reads stored texts row after row, decoding only the parts asked for and sharing the records
// of member texts met before (a day of blocks mostly repeats a handful of contexts), unless the
// parts asked for are unshared(). Its
// BlockMetadata is for reading only: parts not asked for and untyped members are left out, and
// members are taken as the lookups read them, without checking they would write back the same.
class BlockMetadataReader {
 public:
  // With `checked`, a text its earlier checks found in the stored form is not checked again.
  explicit BlockMetadataReader(CheckedTexts* checked = nullptr);
  ~BlockMetadataReader();
  BlockMetadataReader(const BlockMetadataReader&) = delete;
  BlockMetadataReader& operator=(const BlockMetadataReader&) = delete;

  // `out` gets the parts asked for, and `lifted` is set, only for an object with members (or
  // any object in another form); a reader leaves its own values as they are otherwise.
  MetadataReading read(std::string_view stored, MetadataParts parts, std::string& rewritten,
                       BlockMetadata& out, bool& lifted);

  // The members of the object the last read found in the stored form, or wrote into
  // `rewritten`: valid while that text is, empty when it was no object.
  const std::vector<JsonMemberSpan>& members() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The record of one member value of a text the reader found in the stored form or wrote, read as
// the reader reads that member, for a view that reads it only when asked.
std::optional<Shared<ResolvedContext>> read_resolved_context_member(std::string_view value);
std::optional<Shared<ResolutionMeta>> read_resolution_meta_member(std::string_view value);
std::optional<Shared<std::vector<VisibleContextSummary>>> read_visible_contexts_member(
    std::string_view value);

}  // namespace vesperly
