// What each write-queue operation does to the database: the statement it runs, which row member
// fills which column, and the block flush's evidence edge. Every function runs on the
// writer connection inside the writer's open transaction and neither begins nor ends one.
// Thread-safety: the caller holds db_write_lock for the connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "metadata/block_metadata.h"
#include "platform/app_handle.h"
#include "store/block_icon_lookup.h"
#include "store/sqlite.h"
#include "store/write_op.h"
#include "store/write_rows.h"

namespace vesperly {

// The upsert of row 1 of open_activity_segment.
Status save_segment(Connection& db, const OpenSegment& segment);

// Moves the stored segment's last-seen time forward when row 1 is the segment `stamp` names.
Status stamp_segment_seen(Connection& db, const StampSegmentSeen& stamp);

// What the writer announces of a stored block: its id (empty when absent) and the real reading
// of its minutes.
struct FlushedBlock {
  std::string block_id;
  double duration_minutes = 0.0;
};

// The prefixes of insert_block_row's errors, so each caller keeps its own texts.
struct BlockInsertSteps {
  std::string_view prepare;
  std::string_view exec;
};

// The one insert of a block row: its workflow class from its columns, `icon_url` in place of the
// block's own, `ended_by` as the ended_by column. Nothing else is written.
Status insert_block_row(Connection& db, const BlockRow& block,
                        const std::optional<std::string>& icon_url, const EndedBy& ended_by,
                        const BlockInsertSteps& steps);

// Inserts the block row (with its workflow class and, for an application block without one, the
// cached icon), deletes the open segment when `clear_open_segment` is set, and upserts the
// block's evidence edge unless it is private: to `evidence` when given, else to the destination
// read from the metadata text. An evidence failure is logged, never returned.
// On success `flushed`, when given, receives the block's announcement.
Status flush_block(Connection& db, const AppHandle& app, BlockIconLookup& icons,
                   const BlockRow& block, bool clear_open_segment, const EndedBy& ended_by,
                   FlushedBlock* flushed = nullptr, const EvidenceDestination* evidence = nullptr);

// The destination flush_block reads from json_text(metadata), taken from the value itself, for a
// producer that holds it: 4 member look-ups instead of a check of the whole printed text.
// Nothing when the text could tell otherwise (metadata that is no object, or a destination that
// is not valid UTF-8, which the printing replaces).
std::optional<EvidenceDestination> evidence_destination_of_value(
    const nlohmann::json& metadata, const std::optional<std::string>& domain);

// The same for a producer that holds the metadata as its record, read from the members the
// encoded text holds; nothing for a destination that is not valid UTF-8.
std::optional<EvidenceDestination> evidence_destination_of_metadata(
    const BlockMetadata& metadata, const std::optional<std::string>& domain);

// Inserts a device gap; a gap id stored already is ignored and counts as success.
Status insert_gap(Connection& db, const DeviceGap& gap);

// Inserts one browser-extension block with block.metadata_json as its metadata (the writer has
// encoded the typed metadata into it); a block id stored already is ignored.
Status ingest_ext_block(Connection& db, const ExtensionBlockRow& ext);

// Upserts one local_settings row.
Status set_setting(Connection& db, std::string_view key, std::string_view value);

}  // namespace vesperly
