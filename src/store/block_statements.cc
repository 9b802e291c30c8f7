#include "store/block_statements.h"

#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "rules/evidence_destination.h"
#include "rules/workflow_classification.h"

namespace vesperly {
namespace {

constexpr std::string_view kSegmentUpsert = R"sql(INSERT INTO open_activity_segment(
                id, signature, source_type, app_name, domain, title, icon_url, capture_level,
                is_private, screen_index, screen_name, is_frontmost, target_category,
                started_at_ms, last_seen_at_ms, last_checkpoint_at_ms,
                idle_seconds, switch_count, checkpoint_count, metadata_json
            ) VALUES(1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)
            ON CONFLICT(id) DO UPDATE SET
                signature = excluded.signature,
                source_type = excluded.source_type,
                app_name = excluded.app_name,
                domain = excluded.domain,
                title = excluded.title,
                icon_url = excluded.icon_url,
                capture_level = excluded.capture_level,
                is_private = excluded.is_private,
                screen_index = excluded.screen_index,
                screen_name = excluded.screen_name,
                is_frontmost = excluded.is_frontmost,
                target_category = excluded.target_category,
                started_at_ms = excluded.started_at_ms,
                last_seen_at_ms = excluded.last_seen_at_ms,
                last_checkpoint_at_ms = excluded.last_checkpoint_at_ms,
                idle_seconds = excluded.idle_seconds,
                switch_count = excluded.switch_count,
                checkpoint_count = excluded.checkpoint_count,
                metadata_json = excluded.metadata_json)sql";

constexpr std::string_view kBlockInsert = R"sql(INSERT INTO activity_blocks_local(
                local_block_id, started_at_ms, ended_at_ms, duration_minutes,
                source_type, app_name, domain, title, icon_url, capture_level, idle_seconds,
                switch_count, sample_count, target_category, local_classification,
                is_private, created_at_ms, metadata_json, ended_by, meeting_overlay_json,
                workflow_class, workflow_classifier_version
            ) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22))sql";

constexpr std::string_view kClearSegment = "DELETE FROM open_activity_segment WHERE id = 1";

// The private flag of an extension block is stored as given (?15), not forced to 0: a block the
// extension marked private must stay marked.
constexpr std::string_view kExtBlockInsert = R"sql(INSERT OR IGNORE INTO activity_blocks_local(
                local_block_id, started_at_ms, ended_at_ms, duration_minutes,
                source_type, app_name, domain, title, icon_url, capture_level, idle_seconds,
                switch_count, sample_count, target_category, local_classification,
                is_private, created_at_ms, metadata_json,
                workflow_class, workflow_classifier_version
            ) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 1, ?13, ?14, ?15, ?16, ?17, ?18, ?19))sql";

constexpr std::string_view kGapInsert =
    R"sql(INSERT OR IGNORE INTO device_gaps(gap_id, started_at_ms, ended_at_ms, gap_type, created_at_ms)
             VALUES(?1, ?2, ?3, ?4, ?5))sql";

constexpr std::string_view kSettingUpsert =
    R"sql(INSERT INTO local_settings(key, value) VALUES(?1, ?2)
         ON CONFLICT(key) DO UPDATE SET value = excluded.value)sql";

// One edge per (context, destination). The seen times only widen, so a late flush of an older
// block never moves last_seen_ms back (nor first_seen_ms forward).
constexpr std::string_view kEvidenceUpsert = R"sql(INSERT INTO evidence_graph(
                context_key, destination_key, occurrences, total_minutes,
                first_seen_ms, last_seen_ms, days_seen, sources
            ) VALUES(?1, ?2, 1, ?3, ?4, ?4, json_array(date('now')), json_array(?5))
            ON CONFLICT(context_key, destination_key) DO UPDATE SET
                occurrences = occurrences + 1,
                total_minutes = total_minutes + excluded.total_minutes,
                first_seen_ms = MIN(first_seen_ms, excluded.first_seen_ms),
                last_seen_ms = MAX(last_seen_ms, excluded.last_seen_ms),
                days_seen = CASE WHEN instr(days_seen, date('now')) > 0 THEN days_seen
                                 ELSE json_insert(days_seen, '$[#]', date('now')) END,
                sources = CASE WHEN EXISTS (SELECT 1 FROM json_each(evidence_graph.sources)
                                            WHERE json_each.value = ?5) THEN sources
                               ELSE json_insert(sources, '$[#]', ?5) END)sql";

// The same widening of an edge stored already, as a plain update: most flushed blocks land on an
// edge they have met before, and the upsert builds the new row's values (two JSON arrays, a
// fresh rowid, the keys of all three indexes) before it finds the conflict. When it changes no
// row the upsert runs and inserts the edge. An edge of one source, this one, is told apart
// without walking its array (most edges have one source).
constexpr std::string_view kEvidenceWiden = R"sql(UPDATE evidence_graph SET
                occurrences = occurrences + 1,
                total_minutes = total_minutes + ?3,
                first_seen_ms = MIN(first_seen_ms, ?4),
                last_seen_ms = MAX(last_seen_ms, ?4),
                days_seen = CASE WHEN instr(days_seen, date('now')) > 0 THEN days_seen
                                 ELSE json_insert(days_seen, '$[#]', date('now')) END,
                sources = CASE WHEN sources = json_array(?5) OR
                                    EXISTS (SELECT 1 FROM json_each(evidence_graph.sources)
                                            WHERE json_each.value = ?5) THEN sources
                               ELSE json_insert(sources, '$[#]', ?5) END
            WHERE context_key = ?1 AND destination_key = ?2)sql";

// Runs a cached statement once and resets it, so no statement stays mid-step.
Status run_bound(Statement& stmt, Status bound) {
  ResetOnExit reset(&stmt);
  VSP_RETURN_IF_ERROR(bound);
  return stmt.run();
}

Error step_error(std::string_view step, const std::string& message) {
  return Error{fmt::format("{}: {}", step, message)};
}

void upsert_evidence(Connection& db, const BlockRow& block, const EvidenceDestination* given) {
  const std::optional<std::string> destination =
      given != nullptr ? given->key
                       : evidence_destination_key_of_text(block.metadata_json, block.domain);
  if (!destination) return;
  // Cached: nearly every flushed block upserts an edge, and compiling this statement (with its
  // JSON functions) cost more than running it.
  const std::string context = evidence_context_key(block.app_name, block.domain);
  auto run = [&](std::string_view sql) -> Status {
    auto stmt = db.prepare_cached(sql);
    if (!stmt.ok()) return Error{stmt.error()};
    return run_bound(**stmt, (*stmt)->bind_all(context, *destination,
                                               static_cast<double>(block.duration_minutes),
                                               block.started_at_ms, block.source_type));
  };
  Status status = run(kEvidenceWiden);
  if (status.ok() && db.changes() == 0) status = run(kEvidenceUpsert);
  if (!status.ok()) {
    std::fprintf(stderr, "[write-queue] evidence insert error (non-fatal): %s\n",
                 status.error().c_str());
  }
}

}  // namespace

Status save_segment(Connection& db, const OpenSegment& s) {
  auto stmt = db.prepare_cached(kSegmentUpsert);
  if (!stmt.ok()) return step_error("prepare save_segment", stmt.error());
  Status bound =
      (*stmt)->bind_all(s.signature, s.source_type, s.app_name, s.domain, s.title, s.icon_url,
                        s.capture_level, s.is_private ? 1 : 0, static_cast<int64_t>(s.screen_index),
                        s.screen_name, s.is_frontmost ? 1 : 0, s.target_category, s.started_at_ms,
                        s.last_seen_at_ms, s.last_checkpoint_at_ms, s.idle_seconds, s.switch_count,
                        s.checkpoint_count, open_segment_metadata_text(s));
  if (auto status = run_bound(**stmt, std::move(bound)); !status.ok()) {
    return step_error("exec save_segment", status.error());
  }
  return Ok();
}

Status insert_block_row(Connection& db, const BlockRow& b,
                        const std::optional<std::string>& icon_url, const EndedBy& ended_by,
                        const BlockInsertSteps& steps) {
  // A block the program closed carries no address of its own; its page lives in the metadata.
  const std::string_view workflow_class = workflow_class_name(compute_local_classification(
      b.app_name, b.domain, b.source_type, std::nullopt, b.is_private));

  auto stmt = db.prepare_cached(kBlockInsert);
  if (!stmt.ok()) return Error{fmt::format("{}{}", steps.prepare, stmt.error())};
  Status bound = (*stmt)->bind_all(
      b.local_block_id, b.started_at_ms, b.ended_at_ms, b.duration_minutes, b.source_type,
      b.app_name, b.domain, b.title, icon_url, b.capture_level, b.idle_seconds, b.switch_count,
      b.sample_count, b.target_category, b.local_classification, b.is_private ? 1 : 0,
      b.created_at_ms, b.metadata_json, ended_by.text(), b.meeting_overlay_json,
      workflow_class, 1);
  if (auto status = run_bound(**stmt, std::move(bound)); !status.ok()) {
    return Error{fmt::format("{}{}", steps.exec, status.error())};
  }
  return Ok();
}

Status stamp_segment_seen(Connection& db, const StampSegmentSeen& stamp) {
  // Named by signature and start: a stamp queued before a switch must not touch the next
  // segment's row.
  constexpr std::string_view kStamp =
      "UPDATE open_activity_segment SET last_seen_at_ms = MAX(last_seen_at_ms, ?3) "
      "WHERE id = 1 AND signature = ?1 AND started_at_ms = ?2";
  auto stmt = db.prepare_cached(kStamp);
  if (!stmt.ok()) return step_error("prepare stamp_segment_seen", stmt.error());
  Status bound = (*stmt)->bind_all(stamp.signature, stamp.started_at_ms, stamp.last_seen_at_ms);
  if (auto status = run_bound(**stmt, std::move(bound)); !status.ok()) {
    return step_error("exec stamp_segment_seen", status.error());
  }
  return Ok();
}

Status flush_block(Connection& db, const AppHandle& app, BlockIconLookup& icons,
                   const BlockRow& b, bool clear_open_segment, const EndedBy& ended_by,
                   FlushedBlock* flushed, const EvidenceDestination* evidence) {
  // The cached icon only when the block has none: the block's own is bound without a copy.
  std::optional<std::string> cached_icon_url;
  if (!b.icon_url && b.source_type == "app" && b.app_name) {
    cached_icon_url = icons.app_icon_url(db, app, *b.app_name);
  }
  const std::optional<std::string>& icon_url = b.icon_url ? b.icon_url : cached_icon_url;

  VSP_RETURN_IF_ERROR(insert_block_row(db, b, icon_url, ended_by,
                                       {"prepare flush_block: ", "exec flush_block: "}));

  if (clear_open_segment) {
    auto clear = db.prepare_cached(kClearSegment);
    if (!clear.ok()) return step_error("prepare clear_segment", clear.error());
    if (auto status = run_bound(**clear, Ok()); !status.ok()) {
      return step_error("exec clear_segment", status.error());
    }
  }

  if (!b.is_private) upsert_evidence(db, b, evidence);
  if (flushed != nullptr) {
    flushed->block_id = b.local_block_id;
    flushed->duration_minutes = static_cast<double>(b.duration_minutes);
  }
  return Ok();
}

std::optional<EvidenceDestination> evidence_destination_of_value(
    const nlohmann::json& metadata, const std::optional<std::string>& domain) {
  if (!metadata.is_object()) return std::nullopt;
  // Every rule cuts its key at ASCII bytes, which the printing's replacement of invalid UTF-8
  // keeps, so a valid key reads the same from the printed text.
  EvidenceDestination destination{evidence_destination_key(metadata, domain)};
  if (destination.key && !is_valid_utf8(*destination.key)) return std::nullopt;
  return destination;
}

std::optional<EvidenceDestination> evidence_destination_of_metadata(
    const BlockMetadata& metadata, const std::optional<std::string>& domain) {
  // The members are read as the encoded text holds them, so the key is the one the writer
  // would read from that text.
  EvidenceDestination destination{evidence_destination_key_of_members(
      [&](std::string_view name) { return block_metadata_text(metadata, name); }, domain)};
  if (destination.key && !is_valid_utf8(*destination.key)) return std::nullopt;
  return destination;
}

Status insert_gap(Connection& db, const DeviceGap& g) {
  auto stmt = db.prepare_cached(kGapInsert);
  if (!stmt.ok()) return step_error("prepare insert_gap", stmt.error());
  Status bound = (*stmt)->bind_all(g.gap_id, g.started_at_ms, g.ended_at_ms,
                                   gap_type_text(g.gap_type), g.created_at_ms);
  if (auto status = run_bound(**stmt, std::move(bound)); !status.ok()) {
    return step_error("exec insert_gap", status.error());
  }
  return Ok();
}

Status ingest_ext_block(Connection& db, const ExtensionBlockRow& ext) {
  const BlockRow& b = ext.block;
  const std::string_view workflow_class = workflow_class_name(compute_local_classification(
      b.app_name, b.domain, b.source_type.empty() ? "browser" : b.source_type, ext.page_address,
      b.is_private));

  auto stmt = db.prepare_cached(kExtBlockInsert);
  if (!stmt.ok()) return step_error("prepare ingest_ext", stmt.error());
  Status bound = (*stmt)->bind_all(
      b.local_block_id, b.started_at_ms, b.ended_at_ms, b.duration_minutes, b.source_type,
      b.app_name, b.domain, b.title, b.icon_url, b.capture_level, b.idle_seconds, b.switch_count,
      b.target_category, b.local_classification, b.is_private ? 1 : 0, b.created_at_ms,
      b.metadata_json, workflow_class, 1);
  if (auto status = run_bound(**stmt, std::move(bound)); !status.ok()) {
    return step_error("exec ingest_ext", status.error());
  }
  return Ok();
}

Status set_setting(Connection& db, std::string_view key, std::string_view value) {
  auto stmt = db.prepare_cached(kSettingUpsert);
  if (!stmt.ok()) return Error{fmt::format("prepare set_setting {}: {}", key, stmt.error())};
  Status bound = (*stmt)->bind_all(key, value);
  if (auto status = run_bound(**stmt, std::move(bound)); !status.ok()) {
    return Error{fmt::format("exec set_setting {}: {}", key, status.error())};
  }
  return Ok();
}

}  // namespace vesperly
