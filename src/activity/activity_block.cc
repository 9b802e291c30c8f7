#include "activity/activity_block.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <type_traits>

#include "activity/column_values.h"
#include "activity/interaction_evidence.h"
#include "base/canonical_json.h"
#include "base/json_text.h"
#include "base/utf8.h"
#include "metadata/block_metadata.h"

namespace vesperly {
namespace {

// The columns a block is read from, in reading order.
enum Column : size_t {
  kMetadataJson,
  kLocalBlockId,
  kStartedAtMs,
  kEndedAtMs,
  kDurationMinutes,
  kSourceType,
  kAppName,
  kDomain,
  kTitle,
  kIconUrl,
  kCaptureLevel,
  kIdleSeconds,
  kSwitchCount,
  kSampleCount,
  kTargetCategory,
  kTargetProjectId,
  kLocalClassification,
  kSyncedAtMs,
  kIsPrivate,
  kMeetingOverlayJson,
  kWorkflowClass,
  kCreatedAtMs,
  kColumnCount,
};

constexpr std::array<std::string_view, kColumnCount> kColumnNames = {
    "metadata_json",
    "local_block_id",
    "started_at_ms",
    "ended_at_ms",
    "duration_minutes",
    "source_type",
    "app_name",
    "domain",
    "title",
    "icon_url",
    "capture_level",
    "idle_seconds",
    "switch_count",
    "sample_count",
    "target_category",
    "target_project_id",
    "local_classification",
    "synced_at_ms",
    "is_private",
    "meeting_overlay_json",
    "workflow_class",
    "created_at_ms",
};

// Where each block column sits in one statement's result, found by name once per statement
// rather than once per row: a listing reads thousands of rows of the same shape.
class Columns {
 public:
  explicit Columns(const Statement& stmt) {
    index_.fill(-1);
    for (int i = 0; i < stmt.column_count(); ++i) {
      const std::string name = stmt.column_name(i);
      for (size_t c = 0; c < kColumnCount; ++c) {
        // The first column of a name is the one read, should a query repeat a name.
        if (index_[c] < 0 && name == kColumnNames[c]) index_[c] = i;
      }
    }
  }
  Result<int> find(Column column) const {
    if (index_[column] < 0) return Error{fmt::format("no column named {}", kColumnNames[column])};
    return index_[column];
  }

 private:
  std::array<int, kColumnCount> index_;
};

// Stored durations are whole minutes; a fractional one (a REAL left by an older writer) is read
// with its whole minutes rather than dropping the block from every list.
Result<int64_t> whole_minutes_column(const Statement& stmt, int index) {
  if (stmt.column_type(index) == SQLITE_FLOAT) {
    const double minutes = stmt.column_double(index);
    if (std::isfinite(minutes) && minutes > -9.2e18 && minutes < 9.2e18) {
      return static_cast<int64_t>(std::trunc(minutes));
    }
  }
  return integer_column(stmt, index);
}

// The records a row reader leaves as their member texts, read when first asked for.
constexpr MetadataPart kDeferredParts[] = {MetadataPart::kResolvedContext,
                                           MetadataPart::kResolutionMeta,
                                           MetadataPart::kVisibleContexts};

MetadataParts without_deferred(MetadataParts parts) {
  for (MetadataPart part : kDeferredParts) parts = parts.without(part);
  return parts;
}

// The parts a row reader reads as it reads the row. A block holds none of the flush's facts
// (the reply shows them in the metadata text as stored), so they are never read into one: their
// workflow tags alone were a list of strings built for every row.
MetadataParts eager_parts(MetadataParts wanted) {
  const MetadataParts eager = wanted.defers_records() ? without_deferred(wanted) : wanted;
  return eager.without(MetadataPart::kFlush);
}

// The member texts one walk keeps for its deferred records, copied into buffers of many texts
// each, with the records' pending readings placed beside them: a listing keeps some 5 KB of
// member texts and three records a block, and one allocation for each text was a sixth of a
// day's listing; each reading took one more, freed on its own when the list went. The visible
// contexts of a busy block pass 4 KB, so a buffer takes texts up to a quarter of its 64 KB; one
// kept apart cost two allocations. A buffer lives while any record placed in it does, so a
// block kept on its own keeps its buffer's few dozen kilobytes.
// Thread-safety: one walk's thread; the texts handed out are never written again, and each
// reading is read once from any thread (LazyShared).
class DeferredTexts {
 public:
  template <typename T>
  LazyShared<T> defer(std::string_view text, typename LazyShared<T>::Reader read) {
    if (text.size() > kLargestShared) return LazyShared<T>::deferred(std::string(text), read);
    if (!chunk_ || kBufferBytes - chunk_->used < text.size()) {
      // Below the allocator's threshold for a mapping of its own, so a buffer comes from the
      // heap rather than from pages touched afresh each time.
      chunk_ = std::make_shared<Chunk>();
    }
    char* at = chunk_->bytes.get() + chunk_->used;
    std::memcpy(at, text.data(), text.size());
    chunk_->used += text.size();
    using Pending = typename LazyShared<T>::Pending;
    Pending& pending =
        chunk_->readings<T>().emplace_back(nullptr, std::string_view(at, text.size()), read);
    return LazyShared<T>::deferred(std::shared_ptr<Pending>(chunk_, &pending));
  }

 private:
  static constexpr size_t kBufferBytes = 64 * 1024;
  static constexpr size_t kLargestShared = kBufferBytes / 4;

  // One buffer's texts and the readings made of them; a deque places each reading where it
  // stays as more are added.
  struct Chunk {
    std::unique_ptr<char[]> bytes{new char[kBufferBytes]};
    size_t used = 0;
    std::deque<LazyShared<ResolvedContext>::Pending> contexts;
    std::deque<LazyShared<ResolutionMeta>::Pending> metas;
    std::deque<LazyShared<std::vector<VisibleContextSummary>>::Pending> visible;

    template <typename T>
    std::deque<typename LazyShared<T>::Pending>& readings() {
      if constexpr (std::is_same_v<T, ResolvedContext>) {
        return contexts;
      } else if constexpr (std::is_same_v<T, ResolutionMeta>) {
        return metas;
      } else {
        static_assert(std::is_same_v<T, std::vector<VisibleContextSummary>>);
        return visible;
      }
    }
  };
  std::shared_ptr<Chunk> chunk_;
};

// The deferred records made so far of one member, by the check's name for its text, so rows
// that repeat a member text share its one reading as the codec's reader shares its records. The
// check keeps only a few texts under their names at a time, so a few slots hold every name that
// can come again; a slot taken by a newer name only loses that sharing, never a record.
template <typename T>
class DeferredMemo {
 public:
  LazyShared<T> get(const JsonMemberSpan& member, DeferredTexts& texts,
                    typename LazyShared<T>::Reader read) {
    if (member.known == 0) return deferred(member, texts, read);
    Slot& slot = slots_[member.known % kSlots];
    if (slot.name != member.known) {
      slot.name = member.known;
      slot.record = deferred(member, texts, read);
    }
    return slot.record;
  }

 private:
  static LazyShared<T> deferred(const JsonMemberSpan& member, DeferredTexts& texts,
                                typename LazyShared<T>::Reader read) {
    return texts.defer<T>(member.value, read);
  }

  static constexpr size_t kSlots = 64;
  struct Slot {
    uint64_t name = 0;
    LazyShared<T> record;
  };
  std::array<Slot, kSlots> slots_;
};

// What one walk over many rows keeps between them: the codec's reader with the records it read
// so far, the parts the walk's view asks for, and the records it defers.
struct RowScratch {
  explicit RowScratch(MetadataParts wanted = MetadataParts::all(), CheckedTexts* checked = nullptr)
      : reader(checked), parts(wanted), eager(eager_parts(wanted)) {}
  BlockMetadataReader reader;
  MetadataParts parts;
  MetadataParts eager;
  std::string rewritten;
  // The buffer of the last row's metadata text once its block is done with, for the next row's:
  // a walk that hands each block on would otherwise take a fresh buffer for every 7 KB text, and
  // texts of every length between the few records kept from row to row leave the heap growing
  // into pages it has not touched.
  std::string spare_text;
  DeferredTexts texts;
  DeferredMemo<ResolvedContext> contexts;
  DeferredMemo<ResolutionMeta> metas;
  DeferredMemo<std::vector<VisibleContextSummary>> visible;
  // A viewed walk's: where it looks its texts up, and the members of the row's text when found
  // in the stored form.
  CheckedTexts* view_checked = nullptr;
  CanonicalMemo view_memo = CanonicalMemo::numbers_only();
  std::vector<JsonMemberSpan> view_members;
  bool view_stored_form = false;
};

void take_parts(BlockMetadata&& parts, ActivityBlock& block, bool defer = false) {
  block.interaction_shape = std::move(parts.interaction.shape);
  block.interaction_mode = std::move(parts.interaction.mode);
  block.interaction_confidence = parts.interaction.confidence;
  block.interaction_source = std::move(parts.interaction.source);
  block.interaction_evidence.reset();
  if (parts.interaction.evidence) {
    if (defer) {
      block.interaction_evidence =
          LazyShared<nlohmann::json>::deferred(std::move(*parts.interaction.evidence),
                                                interaction_evidence_of);
    } else {
      block.interaction_evidence = interaction_evidence_of(*parts.interaction.evidence);
    }
  }
  block.surface_kind = std::move(parts.surface_kind);
  block.resolved_context = std::move(parts.resolved_context);
  block.resolution_meta = std::move(parts.resolution_meta);
  block.visible_contexts = std::move(parts.visible_contexts);
}

// The records the walk asks for, as the texts of their members in the text just read.
void defer_records(RowScratch& scratch, ActivityBlock& block) {
  if (!scratch.parts.defers_records()) return;
  for (const JsonMemberSpan& member : scratch.reader.members()) {
    if (member.name == "resolvedContext" && scratch.parts.has(MetadataPart::kResolvedContext)) {
      block.resolved_context =
          scratch.contexts.get(member, scratch.texts, read_resolved_context_member);
    } else if (member.name == "resolutionMeta" &&
               scratch.parts.has(MetadataPart::kResolutionMeta)) {
      block.resolution_meta = scratch.metas.get(member, scratch.texts, read_resolution_meta_member);
    } else if (member.name == "visibleContexts" &&
               scratch.parts.has(MetadataPart::kVisibleContexts)) {
      block.visible_contexts =
          scratch.visible.get(member, scratch.texts, read_visible_contexts_member);
    }
  }
}

// Keeps the metadata text and lifts the parts the walk asks for. A text already in the stored
// form is kept as it is; another valid one is kept in its stored form, so the bytes a reply
// carries are the same either way; an invalid one is no metadata. `stored` is not yet known to
// be UTF-8: one that is not is refused with `not_utf8`, as any unreadable column is.
template <typename NotUtf8>
Status take_metadata(std::string_view stored, RowScratch& scratch, ActivityBlock& block,
                     NotUtf8 not_utf8) {
  BlockMetadata parts;
  bool lifted = false;
  switch (scratch.reader.read(stored, scratch.eager, scratch.rewritten, parts, lifted)) {
    case MetadataReading::kStoredForm:
      scratch.spare_text.assign(stored);
      block.metadata_json.emplace(std::move(scratch.spare_text));
      break;
    case MetadataReading::kRewritten:
      // The members point into the rewritten text: their records are taken before it moves.
      if (lifted) {
        take_parts(std::move(parts), block, scratch.parts.defers_records());
        defer_records(scratch, block);
      }
      block.metadata_json.emplace(std::move(scratch.rewritten));
      return Ok();
    case MetadataReading::kNotJson:
      block.metadata_json.reset();
      return Ok();
    case MetadataReading::kNotUtf8:
      return not_utf8();
  }
  if (lifted) {
    take_parts(std::move(parts), block, scratch.parts.defers_records());
    defer_records(scratch, block);
  }
  return Ok();
}

// Reads one row into `block`, which the caller gives fresh (default values) and drops when the
// row cannot be read; filling it where it will stay spares moving a large record per row.
Status read_block_into(const Statement& row, const Columns& columns, RowScratch& scratch,
                       ActivityBlock& block) {
  // Texts are read straight into the record's members.
  auto text = [&](Column name, std::string& out) -> Status {
    VSP_ASSIGN_OR_RETURN(int i, columns.find(name));
    return read_text_column(row, i, out);
  };
  auto optional_text = [&](Column name, std::optional<std::string>& out) -> Status {
    VSP_ASSIGN_OR_RETURN(int i, columns.find(name));
    return read_optional_text_column(row, i, out);
  };
  auto integer = [&](Column name) -> Result<int64_t> {
    VSP_ASSIGN_OR_RETURN(int i, columns.find(name));
    return integer_column(row, i);
  };

  {
    VSP_ASSIGN_OR_RETURN(int i, columns.find(kMetadataJson));
    VSP_ASSIGN_OR_RETURN(std::optional<std::string_view> metadata_text,
                         optional_unchecked_text_view_column(row, i));
    if (metadata_text && !scratch.parts.keeps_text()) {
      // The whole reading refuses only a text that is not UTF-8; any other is kept or dropped.
      // A text in the stored form is UTF-8, and a view that is looking its texts up learns that
      // without scanning it again.
      scratch.view_stored_form =
          scratch.view_checked != nullptr &&
          scratch.view_checked->check(*metadata_text, &scratch.view_members, &scratch.view_memo);
      if (!scratch.view_stored_form && !is_valid_utf8(*metadata_text)) {
        return invalid_utf8_error(row, i);
      }
    } else if (metadata_text) {
      VSP_RETURN_IF_ERROR(take_metadata(*metadata_text, scratch, block,
                                        [&]() -> Status { return invalid_utf8_error(row, i); }));
    }
  }

  VSP_RETURN_IF_ERROR(text(kLocalBlockId, block.local_block_id));
  VSP_ASSIGN_OR_RETURN(block.started_at_ms, integer(kStartedAtMs));
  VSP_ASSIGN_OR_RETURN(block.ended_at_ms, integer(kEndedAtMs));
  {
    VSP_ASSIGN_OR_RETURN(int i, columns.find(kDurationMinutes));
    VSP_ASSIGN_OR_RETURN(block.duration_minutes, whole_minutes_column(row, i));
  }
  VSP_RETURN_IF_ERROR(text(kSourceType, block.source_type));
  VSP_RETURN_IF_ERROR(optional_text(kAppName, block.app_name));
  VSP_RETURN_IF_ERROR(optional_text(kDomain, block.domain));
  VSP_RETURN_IF_ERROR(optional_text(kTitle, block.title));
  VSP_RETURN_IF_ERROR(optional_text(kIconUrl, block.icon_url));
  VSP_RETURN_IF_ERROR(text(kCaptureLevel, block.capture_level));
  VSP_ASSIGN_OR_RETURN(block.idle_seconds, integer(kIdleSeconds));
  VSP_ASSIGN_OR_RETURN(block.switch_count, integer(kSwitchCount));
  VSP_ASSIGN_OR_RETURN(block.sample_count, integer(kSampleCount));
  VSP_RETURN_IF_ERROR(optional_text(kTargetCategory, block.target_category));
  VSP_RETURN_IF_ERROR(optional_text(kTargetProjectId, block.target_project_id));
  VSP_RETURN_IF_ERROR(optional_text(kLocalClassification, block.local_classification));
  {
    VSP_ASSIGN_OR_RETURN(int i, columns.find(kSyncedAtMs));
    VSP_ASSIGN_OR_RETURN(std::optional<int64_t> synced_at, optional_integer_column(row, i));
    block.synced = synced_at.has_value();
  }
  VSP_ASSIGN_OR_RETURN(int64_t is_private, integer(kIsPrivate));
  block.is_private = is_private == 1;

  // Older databases may lack these two columns; any trouble reading them means none.
  (void)optional_text(kMeetingOverlayJson, block.meeting_overlay_json);
  (void)optional_text(kWorkflowClass, block.workflow_class);
  // Not every listing selects it; the replies do not show it.
  if (auto created = integer(kCreatedAtMs); created.ok()) block.created_at_ms = *created;
  return Ok();
}

// Steps `stmt` to its end, handing each row to `read_row`, which answers whether to go on. A
// failing step ends the walk with one line naming `step`.
template <typename ReadRow>
void walk_block_rows(Statement& stmt, std::string_view step, ReadRow read_row) {
  std::optional<Columns> columns;
  for (;;) {
    auto stepped = stmt.step();
    if (!stepped.ok()) {
      std::fprintf(stderr, "[activity-blocks] %.*s: step failed, list ends early: %s\n",
                   static_cast<int>(step.size()), step.data(), stepped.error().c_str());
      return;
    }
    if (!*stepped) return;
    if (!columns) columns.emplace(stmt);
    if (!read_row(*columns)) return;
  }
}

}  // namespace

Result<ActivityBlock> activity_block_from_row(const Statement& row, MetadataParts parts) {
  ActivityBlock block;
  RowScratch scratch(parts);
  VSP_RETURN_IF_ERROR(read_block_into(row, Columns(row), scratch, block));
  return block;
}

void lift_metadata_members(ActivityBlock& block) {
  if (!block.metadata_json) return;
  BlockMetadataReader reader;
  BlockMetadata parts;
  std::string rewritten;
  bool lifted = false;
  (void)reader.read(*block.metadata_json, MetadataParts::all(), rewritten, parts, lifted);
  if (lifted) take_parts(std::move(parts), block);
}

struct BlockRowReader::State {
  std::optional<Columns> columns;
  RowScratch scratch;
};

BlockRowReader::BlockRowReader(MetadataParts parts)
    : state_(new State{std::nullopt, RowScratch(parts)}) {}
BlockRowReader::~BlockRowReader() = default;

Result<ActivityBlock> BlockRowReader::read(const Statement& row) {
  if (!state_->columns) state_->columns.emplace(row);
  ActivityBlock block;
  VSP_RETURN_IF_ERROR(read_block_into(row, *state_->columns, state_->scratch, block));
  return block;
}

void for_each_activity_block(Statement& stmt, std::string_view step,
                             const std::function<bool(ActivityBlock&&)>& accept,
                             MetadataParts parts, CheckedTexts* checked) {
  RowScratch scratch(parts, checked);
  walk_block_rows(stmt, step, [&](const Columns& columns) {
    ActivityBlock block;
    if (!read_block_into(stmt, columns, scratch, block).ok()) return true;
    const bool going = accept(std::move(block));
    // A block the sink kept has taken its text; one it only read leaves the buffer to reuse.
    if (block.metadata_json) scratch.spare_text = std::move(*block.metadata_json);
    return going;
  });
}

void for_each_activity_block_viewed(Statement& stmt, std::string_view step,
                                    const BlockViewSink& accept, CheckedTexts* checked) {
  // Checked as every reading checks the text, neither kept nor parsed.
  RowScratch scratch(MetadataParts::checked_only());
  scratch.view_checked = checked;
  walk_block_rows(stmt, step, [&](const Columns& columns) {
    ActivityBlock block;
    scratch.view_stored_form = false;
    if (!read_block_into(stmt, columns, scratch, block).ok()) return true;
    std::optional<MetadataTextView> metadata;
    if (auto i = columns.find(kMetadataJson); i.ok()) {
      // The same text the reading just checked: the engine keeps it until the next step.
      if (auto text = optional_unchecked_text_view_column(stmt, *i); text.ok() && *text) {
        metadata =
            MetadataTextView{**text, scratch.view_stored_form ? &scratch.view_members : nullptr};
      }
    }
    return accept(std::move(block), metadata);
  });
}

std::vector<ActivityBlock> collect_activity_blocks(Statement& stmt, std::string_view step,
                                                   size_t expected_rows, MetadataParts parts) {
  std::vector<ActivityBlock> blocks;
  blocks.reserve(expected_rows);
  // Each row is read straight into its place in the list; an unreadable one is taken off again.
  RowScratch scratch(parts.deferring_records());
  walk_block_rows(stmt, step, [&](const Columns& columns) {
    if (!read_block_into(stmt, columns, scratch, blocks.emplace_back()).ok()) blocks.pop_back();
    return true;
  });
  return blocks;
}

std::vector<ActivityBlock> collect_kept_activity_blocks(
    Statement& stmt, std::string_view step, const std::function<bool(const ActivityBlock&)>& keep,
    int64_t most, size_t expected_rows, MetadataParts parts) {
  std::vector<ActivityBlock> blocks;
  if (most == 0) return blocks;
  blocks.reserve(expected_rows);
  RowScratch scratch(parts.deferring_records());
  walk_block_rows(stmt, step, [&](const Columns& columns) {
    ActivityBlock& block = blocks.emplace_back();
    if (!read_block_into(stmt, columns, scratch, block).ok() || !keep(block)) blocks.pop_back();
    return most < 0 || static_cast<int64_t>(blocks.size()) < most;
  });
  return blocks;
}

}  // namespace vesperly
