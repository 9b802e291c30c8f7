#include "store/schema.h"

#include "store/setting_keys.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "base/local_id.h"

namespace vesperly {
namespace {

constexpr std::string_view kCoreTables = R"sql(
CREATE TABLE IF NOT EXISTS local_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS raw_samples (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts_ms INTEGER NOT NULL,
  app_name TEXT,
  domain TEXT,
  title TEXT,
  source_type TEXT NOT NULL,
  capture_level TEXT NOT NULL,
  idle_seconds INTEGER NOT NULL,
  is_private INTEGER NOT NULL DEFAULT 0,
  normalized_key TEXT NOT NULL,
  metadata_json TEXT,
  compressed_at_ms INTEGER
);
CREATE TABLE IF NOT EXISTS activity_blocks_local (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  local_block_id TEXT NOT NULL UNIQUE,
  started_at_ms INTEGER NOT NULL,
  ended_at_ms INTEGER NOT NULL,
  duration_minutes INTEGER NOT NULL,
  source_type TEXT NOT NULL,
  app_name TEXT,
  domain TEXT,
  title TEXT,
  capture_level TEXT NOT NULL,
  idle_seconds INTEGER NOT NULL DEFAULT 0,
  switch_count INTEGER NOT NULL DEFAULT 0,
  sample_count INTEGER NOT NULL DEFAULT 0,
  target_category TEXT,
  target_project_id TEXT,
  is_private INTEGER NOT NULL DEFAULT 0,
  synced_at_ms INTEGER,
  created_at_ms INTEGER NOT NULL,
  metadata_json TEXT
);
CREATE TABLE IF NOT EXISTS sync_logs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  created_at_ms INTEGER NOT NULL,
  success INTEGER NOT NULL,
  count INTEGER NOT NULL,
  message TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS icon_cache (
  cache_key TEXT PRIMARY KEY,
  icon_url TEXT NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS desktop_boot_snapshot (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  payload_json TEXT NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS open_activity_segment (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  signature TEXT NOT NULL,
  source_type TEXT NOT NULL,
  app_name TEXT,
  domain TEXT,
  title TEXT,
  icon_url TEXT,
  capture_level TEXT NOT NULL,
  is_private INTEGER NOT NULL DEFAULT 0,
  screen_index INTEGER NOT NULL DEFAULT 0,
  screen_name TEXT,
  is_frontmost INTEGER NOT NULL DEFAULT 1,
  target_category TEXT,
  started_at_ms INTEGER NOT NULL,
  last_seen_at_ms INTEGER NOT NULL,
  last_checkpoint_at_ms INTEGER NOT NULL,
  idle_seconds INTEGER NOT NULL DEFAULT 0,
  switch_count INTEGER NOT NULL DEFAULT 0,
  checkpoint_count INTEGER NOT NULL DEFAULT 0,
  metadata_json TEXT
);
)sql";

constexpr std::string_view kStartedAtIndex =
    "CREATE INDEX IF NOT EXISTS idx_blocks_started_at ON activity_blocks_local(started_at_ms);";
constexpr std::string_view kSyncedIndex =
    "CREATE INDEX IF NOT EXISTS idx_blocks_synced ON activity_blocks_local(synced_at_ms, "
    "started_at_ms);";
constexpr std::string_view kStartedAppIndex =
    "CREATE INDEX IF NOT EXISTS idx_blocks_started_app ON activity_blocks_local(started_at_ms, "
    "app_name);";
// The pending count reads only the application and domain of unsynced rows; an index holding
// those answers it without reading the rows, whose metadata makes them large. It leads with the
// sync time so the planner prefers it over idx_blocks_synced for the same test, and it holds only
// unsynced rows, so it stays the size of the backlog.
constexpr std::string_view kPendingIndex =
    "CREATE INDEX IF NOT EXISTS idx_blocks_pending_app_domain ON activity_blocks_local("
    "synced_at_ms, app_name, domain) WHERE synced_at_ms IS NULL;";

constexpr std::string_view kMappingTables = R"sql(
CREATE TABLE IF NOT EXISTS local_mapping_rules (
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  source TEXT,
  source_type TEXT,
  match_type TEXT NOT NULL,
  pattern TEXT NOT NULL,
  target_category TEXT,
  target_project_id TEXT,
  confidence_score REAL,
  evidence_count INTEGER,
  last_learned_at_ms INTEGER,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS local_workstream_links (
  key TEXT PRIMARY KEY,
  custom_name TEXT,
  linked_project_id TEXT,
  linked_project_name TEXT,
  updated_at_ms INTEGER NOT NULL
);
)sql";

constexpr std::string_view kEvidenceTables = R"sql(
CREATE TABLE IF NOT EXISTS evidence_graph (
  context_key TEXT NOT NULL,
  destination_key TEXT NOT NULL,
  occurrences INTEGER DEFAULT 0,
  total_minutes REAL DEFAULT 0.0,
  first_seen_ms INTEGER NOT NULL,
  last_seen_ms INTEGER NOT NULL,
  days_seen TEXT DEFAULT '[]',
  sources TEXT DEFAULT '[]',
  PRIMARY KEY (context_key, destination_key)
);
CREATE INDEX IF NOT EXISTS idx_eg_context ON evidence_graph(context_key);
CREATE INDEX IF NOT EXISTS idx_eg_destination ON evidence_graph(destination_key);
CREATE TABLE IF NOT EXISTS destination_registry (
  canonical_key TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  aliases TEXT DEFAULT '[]',
  project_id TEXT,
  kind TEXT NOT NULL DEFAULT 'standalone',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
)sql";

constexpr std::string_view kMergeLog = R"sql(
CREATE TABLE IF NOT EXISTS merge_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_key TEXT NOT NULL,
  target_key TEXT NOT NULL,
  target_label TEXT NOT NULL,
  confidence REAL NOT NULL,
  reason TEXT NOT NULL,
  tier TEXT NOT NULL DEFAULT 'auto',
  applied_at_ms INTEGER NOT NULL,
  reverted INTEGER NOT NULL DEFAULT 0,
  reverted_at_ms INTEGER
);
)sql";

constexpr std::string_view kDeviceGaps = R"sql(
CREATE TABLE IF NOT EXISTS device_gaps (
  gap_id TEXT PRIMARY KEY,
  started_at_ms INTEGER NOT NULL,
  ended_at_ms INTEGER NOT NULL,
  -- current values: device_sleep, idle_long, stale_recovery, display_sleep, screen_locked;
  -- reserved: manual_pause, shutdown_gap
  gap_type TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_device_gaps_started ON device_gaps(started_at_ms);
)sql";

Status run_group(Connection& db, std::string_view sql, std::string_view step) {
  auto status = db.exec(sql);
  if (!status.ok()) return Error{fmt::format("{}: {}", step, status.error())};
  return Ok();
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

Status ensure_optional_column(Connection& db, std::string_view table, std::string_view column) {
  auto status = db.exec(fmt::format("ALTER TABLE {} ADD COLUMN {}", table, column));
  if (status.ok()) return Ok();
  if (lower(status.error()).find("duplicate column name") != std::string::npos) return Ok();
  return Error{fmt::format("ensure_optional_column {}.{}: {}", table, column, status.error())};
}

Status ensure_default_setting(Connection& db, std::string_view key, std::string_view value) {
  auto read_error = [&](const std::string& message) {
    return Error{fmt::format("ensure_default_setting {}: {}", key, message)};
  };
  auto select = db.prepare("SELECT value FROM local_settings WHERE key = ?1");
  if (!select.ok()) return read_error(select.error());
  if (auto bound = select->bind_text(1, key); !bound.ok()) return read_error(bound.error());
  auto row = select->step();
  if (!row.ok()) return read_error(row.error());
  if (*row) return Ok();

  auto insert_error = [&](const std::string& message) {
    return Error{fmt::format("insert_default_setting {}: {}", key, message)};
  };
  auto insert = db.prepare("INSERT INTO local_settings(key, value) VALUES(?1, ?2)");
  if (!insert.ok()) return insert_error(insert.error());
  if (auto s = insert->bind_text(1, key); !s.ok()) return insert_error(s.error());
  if (auto s = insert->bind_text(2, value); !s.ok()) return insert_error(s.error());
  if (auto s = insert->run(); !s.ok()) return insert_error(s.error());
  return Ok();
}

Status init_schema(Connection& db) {
  VSP_RETURN_IF_ERROR(run_group(db, kCoreTables, "init_schema"));
  VSP_RETURN_IF_ERROR(ensure_optional_column(db, "raw_samples", "icon_url TEXT"));
  VSP_RETURN_IF_ERROR(ensure_optional_column(db, "activity_blocks_local", "icon_url TEXT"));
  VSP_RETURN_IF_ERROR(
      ensure_optional_column(db, "activity_blocks_local", "local_classification TEXT"));
  VSP_RETURN_IF_ERROR(run_group(db, kStartedAtIndex, "init_index"));
  VSP_RETURN_IF_ERROR(run_group(db, kSyncedIndex, "init_sync_index"));
  VSP_RETURN_IF_ERROR(run_group(db, kStartedAppIndex, "init_started_app_index"));
  VSP_RETURN_IF_ERROR(run_group(db, kPendingIndex, "init_pending_index"));
  VSP_RETURN_IF_ERROR(run_group(db, kMappingTables, "init_mapping_tables"));
  for (std::string_view column :
       {"source TEXT", "confidence_score REAL", "evidence_count INTEGER",
        "last_learned_at_ms INTEGER"}) {
    VSP_RETURN_IF_ERROR(ensure_optional_column(db, "local_mapping_rules", column));
  }
  VSP_RETURN_IF_ERROR(run_group(db, kEvidenceTables, "init_evidence_tables"));
  VSP_RETURN_IF_ERROR(run_group(db, kMergeLog, "init_merge_log"));
  VSP_RETURN_IF_ERROR(run_group(db, kDeviceGaps, "init_device_gaps"));
  for (std::string_view column :
       {"ended_by TEXT", "meeting_overlay_json TEXT", "workflow_class TEXT",
        "workflow_classifier_version INTEGER", "meeting_overlay_version INTEGER",
        "reprocessed_at_ms INTEGER"}) {
    VSP_RETURN_IF_ERROR(ensure_optional_column(db, "activity_blocks_local", column));
  }
  // A fresh candidate on every run; only the first start's is ever stored.
  VSP_RETURN_IF_ERROR(ensure_default_setting(db, setting_key_text(SettingKey::kDeviceId),
                                             generate_local_id("device")));
  for (const SettingKeyInfo& setting : setting_keys()) {
    if (!setting.seeded || setting.key == SettingKey::kDeviceId || !setting.fallback) continue;
    VSP_RETURN_IF_ERROR(ensure_default_setting(db, setting.text, *setting.fallback));
  }
  return Ok();
}

}  // namespace vesperly
