// ActivityBlock: one stored activity block as every reader sees it: the columns of one row of
// activity_blocks_local, its metadata text and the values lifted out of that metadata; the row
// reader and the collector of a whole query; and its two JSON forms, the text of command replies
// (declared member order) and the value handed to the extension bridge (members sorted).
// Thread-safety: plain values (a deferred record may be read from any thread; it is read once);
// the readers use a Statement the caller's connection guard holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/canonical_json.h"
#include "base/lazy_shared.h"
#include "base/result.h"
#include "base/shared_value.h"
#include "metadata/block_metadata.h"
#include "metadata/resolved_context.h"
#include "metadata/visible_context.h"
#include "store/sqlite.h"
#include "store/block_row.h"

namespace vesperly {

// The stored row (the record capture flushes) with what a reader adds: the columns only readers
// see and the values lifted out of the metadata.
struct ActivityBlock : BlockRow {
  std::optional<std::string> target_project_id;
  bool synced = false;
  // The row's `metadata_json` is the stored metadata as the compact text json_text writes for its
  // value (a stored text in another form is read and written again), or nothing when the column
  // is null or no JSON. Listings keep the text and lift only the members they show.
  std::optional<std::string> interaction_shape;
  std::optional<std::string> interaction_mode;
  std::optional<double> interaction_confidence;
  std::optional<std::string> interaction_source;
  // Passed through as the metadata holds it; shared, like the records below.
  LazyShared<nlohmann::json> interaction_evidence;
  std::optional<std::string> surface_kind;
  // Blocks read from the same metadata member share its record rather than each holding a copy.
  // A walk that keeps its blocks in a list (MetadataParts::deferring_records()) leaves these four
  // as their member texts, read when first asked for: a listing hands on thousands of blocks
  // whose records most of its readers never look at.
  LazyShared<ResolvedContext> resolved_context;
  LazyShared<ResolutionMeta> resolution_meta;
  LazyShared<std::vector<VisibleContextSummary>> visible_contexts;
  std::optional<std::string> workflow_class;

  // Defined in activity_block_record.cc: moving a block moves its metadata's texts and records,
  // code every unit that keeps blocks in a list would otherwise write again.
  ActivityBlock();
  ActivityBlock(const ActivityBlock&);
  ActivityBlock(ActivityBlock&&) noexcept;
  ActivityBlock& operator=(const ActivityBlock&);
  ActivityBlock& operator=(ActivityBlock&&) noexcept;
  ~ActivityBlock();

  bool operator==(const ActivityBlock&) const;
};

// One row of a query that selects every column of activity_blocks_local by name, with only the
// metadata `parts` a view asks for lifted. Columns are found by name; the error is the column's
// reading error, and a row is refused the same whatever the parts.
Result<ActivityBlock> activity_block_from_row(const Statement& row,
                                              MetadataParts parts = MetadataParts::all());

// Reads the rows of one statement one at a time, its columns found by name on the first row and
// reused for the rest, so a caller that handles each step itself pays no per-row lookups. Only
// the metadata `parts` asked for are lifted; with MetadataParts::checked_only() the block holds
// no metadata at all, though a row whose metadata cannot be read is skipped as every reading
// skips it.
// Thread-safety: one thread at a time, with the statement's connection guard held.
class BlockRowReader {
 public:
  explicit BlockRowReader(MetadataParts parts = MetadataParts::all());
  ~BlockRowReader();
  BlockRowReader(const BlockRowReader&) = delete;
  BlockRowReader& operator=(const BlockRowReader&) = delete;

  // The row the statement stands on; the error is the column's reading error.
  Result<ActivityBlock> read(const Statement& row);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Sets the metadata to the text of `value`.
void set_block_metadata(ActivityBlock& block, const nlohmann::json& value);

// The metadata as a value, parsed on each call; nothing when there is none.
std::optional<nlohmann::json> block_metadata_value(const ActivityBlock& block);

// The text of the metadata member `name` when the metadata is an object holding a string there.
std::optional<std::string> block_metadata_text(const ActivityBlock& block, std::string_view name);

// Fills the values lifted from the metadata (the interaction members, surface kind, resolved
// context, provenance and visible contexts) when the metadata is an object; leaves them as they
// are otherwise.
void lift_metadata_members(ActivityBlock& block);

// The walks below lift from the metadata only the `parts` a view asks for; the others stay
// nothing. Which rows are left out does not depend on them.
//
// Steps a prepared and bound block query to its end: rows that cannot be read are left out, and
// a failing step ends the list with the rows read so far. That failure is logged as one line
// naming `step`, so a list cut short by the engine is not mistaken for the end of the rows.
// `expected_rows` only sizes the list ahead, sparing the moves of large records as it grows.
// The two collectors keep their blocks, so they defer the records (see ActivityBlock).
std::vector<ActivityBlock> collect_activity_blocks(
    Statement& stmt, std::string_view step = "collect_activity_blocks", size_t expected_rows = 0,
    MetadataParts parts = MetadataParts::all());

// The same walk keeping only the blocks `keep` accepts, and stopping once `most` are kept (a
// negative `most` walks to the end). Each block is read where it stays, not moved there.
std::vector<ActivityBlock> collect_kept_activity_blocks(
    Statement& stmt, std::string_view step, const std::function<bool(const ActivityBlock&)>& keep,
    int64_t most, size_t expected_rows = 0, MetadataParts parts = MetadataParts::all());

// The same walk, handing each readable block to `accept`, which answers whether to go on. With
// `checked` (the connection's, see Connection::checked_texts), a metadata text found in the
// stored form by an earlier walk is not checked again.
void for_each_activity_block(Statement& stmt, std::string_view step,
                             const std::function<bool(ActivityBlock&&)>& accept,
                             MetadataParts parts = MetadataParts::all(),
                             CheckedTexts* checked = nullptr);

// A row's metadata text as a view is handed it, with the text's top-level members when the walk
// found it in the stored form (nothing otherwise, and the view checks the text itself).
struct MetadataTextView {
  std::string_view text;
  const std::vector<JsonMemberSpan>* stored_members = nullptr;
};

// A block handed on with its row's metadata text as the engine holds it (nothing when the column
// is null), for a view that reads a few members of many rows without copying their texts. The
// block holds no metadata text of its own (a block not read from a row, such as the live one,
// keeps its own and the view shows that); the view is valid until the call returns, and only
// while the block handed with it is not moved.
using BlockViewSink =
    std::function<bool(ActivityBlock&&, std::optional<MetadataTextView> metadata)>;

// The same walk, each block handed on with its metadata text as a view. No metadata part is
// lifted; which rows are left out is as for every other walk. With `checked` (the connection's,
// see Connection::checked_texts), each text is looked up there, or checked for the stored form
// and kept, and its members handed on with it; a text found so is not scanned again for UTF-8.
void for_each_activity_block_viewed(Statement& stmt, std::string_view step,
                                    const BlockViewSink& accept, CheckedTexts* checked = nullptr);

// Appends the blocks as one JSON array of objects: the first 28 members always (absent ones as
// null), then "meetingOverlayJson" and "workflowClass" only when present.
void serialize_activity_block(const std::vector<ActivityBlock>& blocks, std::string& out);
std::string serialize_activity_block(const std::vector<ActivityBlock>& blocks);

// The same array written a block at a time, as a listing hands its blocks on: the text is the
// one serialize_activity_block writes for the list of the blocks added.
class ActivityBlockListText {
 public:
  ActivityBlockListText() = default;
  // `before` is written ahead of the array (the start of a value that holds it, such as
  // "{\"blocks\":"), so a reply that wraps the list need not copy a month of it to put that in
  // front.
  explicit ActivityBlockListText(std::string_view before) : out_(before), before_(before.size()) {}
  // Always answers true, so it can stand as a listing's sink.
  bool add(const ActivityBlock& block);
  std::string finish() &&;

 private:
  static constexpr size_t kFirstBlocks = 16;
  std::string out_;
  size_t before_ = 0;
};

// The same members as one JSON array value.
Result<nlohmann::json> activity_blocks_to_json(const std::vector<ActivityBlock>& blocks);

}  // namespace vesperly
