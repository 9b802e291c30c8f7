#include "capture/segment/segment_recovery.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "base/json_text.h"
#include "base/local_id.h"
#include "base/payload_fields.h"
#include "capture/core/capture_environment.h"
#include "capture/core/capture_revision.h"
#include "capture/segment/device_gaps.h"
#include "capture/segment/native_input.h"
#include "capture/segment/segment_flush.h"
#include "metadata/block_metadata.h"
#include "store/block_statements.h"
#include "store/settings.h"

namespace vesperly {
namespace {

constexpr std::string_view kLoadSql =
    "SELECT signature, source_type, app_name, domain, title, icon_url, capture_level,\n"
    "                   is_private, screen_index, screen_name, is_frontmost, target_category,\n"
    "                   started_at_ms, last_seen_at_ms, last_checkpoint_at_ms,\n"
    "                   idle_seconds, switch_count, checkpoint_count, metadata_json\n"
    "            FROM open_activity_segment WHERE id = 1";

constexpr std::string_view kClearSql = "DELETE FROM open_activity_segment WHERE id = 1";

// Set once a recovery reached its decision; later calls find this runtime's own checkpoint.
struct RecoverySettled {
  std::atomic<bool> value{false};
};

std::atomic<bool>& recovery_settled(const AppHandle& app) {
  return app.managed<RecoverySettled>()->value;
}

// Strict column readers: a NULL where a value is required, or a value of another storage type,
// makes the row unreadable.
class RowReader {
 public:
  explicit RowReader(const Statement& row) : row_(row) {}

  std::string text(int column, const char* name) {
    if (row_.column_type(column) != SQLITE_TEXT) fail(column, name, "text");
    return row_.column_text(column);
  }
  std::optional<std::string> optional_text(int column, const char* name) {
    if (row_.column_type(column) == SQLITE_NULL) return std::nullopt;
    return text(column, name);
  }
  int64_t integer(int column, const char* name) {
    if (row_.column_type(column) != SQLITE_INTEGER) fail(column, name, "an integer");
    return row_.column_int64(column);
  }
  int32_t int32(int column, const char* name) {
    const int64_t value = integer(column, name);
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
      fail(column, name, "a 32-bit integer");
    }
    return static_cast<int32_t>(value);
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  void fail(int column, const char* name, const char* wanted) {
    if (!error_) error_ = fmt::format("column {} ({}) is not {}", column, name, wanted);
  }

  const Statement& row_;
  std::optional<std::string> error_;
};

bool in_transaction(Connection& db) { return sqlite3_get_autocommit(db.raw()) == 0; }

// The write queue's own block insert, so a recovered block is stored as every other block is.
Status insert_block(Connection& db, const BlockRow& block) {
  return insert_block_row(db, block, block.icon_url, FlushReason::kStaleRecovery,
                          {"flush_segment_to_block prepare: ", "flush_segment_to_block insert: "});
}

Status clear_open_segment(Connection& db) {
  auto prepared = db.prepare_cached(kClearSql);
  if (!prepared.ok()) return Error{fmt::format("clear_open_segment prepare: {}", prepared.error())};
  if (auto s = (*prepared)->run(); !s.ok()) {
    return Error{fmt::format("clear_open_segment: {}", s.error())};
  }
  return Ok();
}

// The block row and the removal of the stored segment, together or not at all.
Status write_recovered_block(Connection& db, const BlockRow& block) {
  if (auto s = db.exec("BEGIN DEFERRED"); !s.ok()) {
    return Error{fmt::format("flush_tx_begin: {}", s.error())};
  }
  Status status = insert_block(db, block);
  if (status.ok()) status = clear_open_segment(db);
  if (status.ok()) {
    if (auto s = db.exec("COMMIT"); !s.ok())
      status = Error{fmt::format("flush_tx_commit: {}", s.error())};
  }
  if (!status.ok() && in_transaction(db)) (void)db.exec("ROLLBACK");
  return status;
}

// A row that cannot be read would fail every start; it is given up with a line saying so.
SegmentRecovery discard_unreadable_row(Connection& db, const std::string& error) {
  std::fprintf(stderr, "[recovery] warning: removing unreadable open segment: %s\n", error.c_str());
  if (Status cleared = clear_open_segment(db); !cleared.ok()) {
    std::fprintf(stderr, "[recovery] warning: %s\n", cleared.error().c_str());
  }
  return SegmentRecovery::kDiscarded;
}

// The load; `unreadable` tells a row that cannot be read apart from a failing database.
Result<std::optional<OpenSegment>> load_segment_row(Connection& db, bool* unreadable) {
  auto prepared = db.prepare_cached(kLoadSql);
  if (!prepared.ok()) return Error{fmt::format("load_open_segment prepare: {}", prepared.error())};
  Statement& query = **prepared;
  auto row = query.step();
  if (!row.ok()) return Error{fmt::format("load_open_segment: {}", row.error())};
  if (!*row) return std::optional<OpenSegment>();

  RowReader r(query);
  OpenSegment s;
  s.signature = r.text(0, "signature");
  s.source_type = r.text(1, "source_type");
  s.app_name = r.optional_text(2, "app_name");
  s.domain = r.optional_text(3, "domain");
  s.title = r.optional_text(4, "title");
  s.icon_url = r.optional_text(5, "icon_url");
  s.capture_level = r.text(6, "capture_level");
  s.is_private = r.integer(7, "is_private") == 1;
  s.screen_index = r.int32(8, "screen_index");
  s.screen_name = r.optional_text(9, "screen_name");
  s.is_frontmost = r.integer(10, "is_frontmost") == 1;
  s.target_category = r.optional_text(11, "target_category");
  s.started_at_ms = r.integer(12, "started_at_ms");
  s.last_seen_at_ms = r.integer(13, "last_seen_at_ms");
  s.last_checkpoint_at_ms = r.integer(14, "last_checkpoint_at_ms");
  s.idle_seconds = r.integer(15, "idle_seconds");
  s.switch_count = r.integer(16, "switch_count");
  s.checkpoint_count = r.integer(17, "checkpoint_count");
  std::optional<std::string> metadata = r.optional_text(18, "metadata_json");
  // Done with the row: the statement must not keep its read open while the recovery writes.
  (void)query.reset();
  if (r.error()) {
    if (unreadable != nullptr) *unreadable = true;
    return Error{fmt::format("load_open_segment: {}", *r.error())};
  }
  if (metadata) {
    if (auto decoded = decode_block_metadata(*metadata); decoded.ok()) {
      s.metadata = std::move(decoded).value();
    } else if (auto parsed = parse_metadata_json(std::move(*metadata))) {
      // JSON that is no object (an older build's) is kept as it stands, not dropped.
      s.foreign_metadata = json_text(*parsed);
    }
  }
  return std::optional<OpenSegment>(std::move(s));
}

bool process_held_a_segment(const AppHandle& app) {
  if (recovery_settled(app).load() || capture_revision(app) > 0) return true;
  auto slot = open_segment_slot(app).lock("recovery segment lock");
  // A poisoned slot was held by someone in this process.
  return !slot.ok() || (*slot)->has_value();
}

void resume(const AppHandle& app, OpenSegment segment) {
  auto slot = open_segment_slot(app).lock("recovery segment lock");
  if (!slot.ok()) return;  // poisoned: the loaded segment is dropped
  **slot = std::move(segment);
}

Status flush_stale(Connection& db, const AppHandle& app, const OpenSegment& segment,
                   const Clock& clock, BlockIconLookup& icons) {
  const int64_t now = clock.now_ms();
  std::optional<std::string> icon = segment.icon_url;
  if (segment.source_type == "app") {
    icon.reset();
    if (segment.app_name) icon = icons.app_icon_url(db, app, *segment.app_name);
  }
  FlushBlock flush = build_block_flush(app, segment, FlushReason::kStaleRecovery,
                                       generate_local_id_at("block", now), now, std::move(icon));
  // Stored here, on the writer's connection at start-up, so encoded here.
  if (flush.metadata) flush.block.metadata_json = encode_block_metadata(*flush.metadata);
  VSP_RETURN_IF_ERROR(write_recovered_block(db, flush.block));
  record_device_gap(app, segment.last_seen_at_ms, clock.now_ms(), GapType::kStaleRecovery, clock);
  return set_setting_value(db, SettingKey::kLastRecoveryReason, std::string(kStaleRecoveryNote));
}

}  // namespace

std::optional<nlohmann::json> parse_metadata_json(std::string text) {
  Result<nlohmann::json> parsed = parse_payload_json(text);
  if (!parsed.ok()) return std::nullopt;
  return std::move(*parsed);
}

Result<std::optional<OpenSegment>> load_open_segment(Connection& db) {
  return load_segment_row(db, nullptr);
}

Result<SegmentRecovery> flush_segment_to_block(Connection& writer, const AppHandle& app,
                                               BlockIconLookup& icons) {
  if (process_held_a_segment(app)) return SegmentRecovery::kNotNeeded;

  bool unreadable = false;
  auto loaded = load_segment_row(writer, &unreadable);
  if (!loaded.ok()) {
    // A failing database is reported; only a row that cannot be read is given up.
    if (!unreadable) return Error{std::move(loaded).error()};
    recovery_settled(app).store(true);
    return discard_unreadable_row(writer, loaded.error());
  }
  if (!loaded->has_value()) {
    recovery_settled(app).store(true);
    return SegmentRecovery::kNothingStored;
  }

  OpenSegment segment = std::move(**loaded);
  auto env = capture_environment(app);
  const int64_t now = env->clock->now_ms();
  if (static_cast<__int128>(now) - segment.last_seen_at_ms <= kStaleOpenSegmentMs) {
    // The counters' baseline belongs to another process's segment; this starts counting anew.
    native_input_summary(app, segment, env->input_counters.get(), *env->clock);
    segment.resumed_after_restart = true;
    resume(app, std::move(segment));
    recovery_settled(app).store(true);
    return SegmentRecovery::kResumed;
  }
  VSP_RETURN_IF_ERROR(flush_stale(writer, app, segment, *env->clock, icons));
  recovery_settled(app).store(true);
  return SegmentRecovery::kFlushed;
}

void install_segment_recovery_part(const AppHandle& app) { app.install_part<RecoverySettled>(); }

}  // namespace vesperly
