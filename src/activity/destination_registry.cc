#include "activity/destination_registry.h"

#include <utility>

#include "activity/column_values.h"
#include "activity/key_list.h"
#include "base/json_text.h"
#include "context/text_fold.h"
#include "store/database.h"
#include "store/write_transaction.h"

namespace vesperly {
namespace {

constexpr std::string_view kListSql =
    "SELECT canonical_key, label, aliases, project_id, kind, created_at_ms, updated_at_ms FROM "
    "destination_registry ORDER BY updated_at_ms DESC";
constexpr std::string_view kDirectSql =
    "SELECT canonical_key FROM destination_registry WHERE canonical_key = ?1";
// The stored list is read back so that only a whole element counts as a match.
constexpr std::string_view kAliasSql =
    "SELECT canonical_key, aliases FROM destination_registry WHERE aliases LIKE ?1 ESCAPE '\\'";
constexpr std::string_view kCanonicalSql =
    "SELECT aliases, label, kind FROM destination_registry WHERE canonical_key = ?1";
constexpr std::string_view kSourceSql =
    "SELECT canonical_key, aliases, label, kind FROM destination_registry WHERE canonical_key = "
    "?1";
constexpr std::string_view kHolderSql =
    "SELECT canonical_key, aliases, label, kind FROM destination_registry WHERE instr(aliases, "
    "?1) > 0 AND canonical_key != ?2";
constexpr std::string_view kUpdateSql =
    "UPDATE destination_registry SET aliases = ?1, label = COALESCE(label, ?2), kind = "
    "COALESCE(kind, ?3), updated_at_ms = ?4 WHERE canonical_key = ?5";
constexpr std::string_view kDeleteSql = "DELETE FROM destination_registry WHERE canonical_key = ?1";
constexpr std::string_view kInsertSql =
    "INSERT INTO destination_registry (canonical_key, label, aliases, kind, created_at_ms, "
    "updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?5)";

struct CanonicalRow {
  std::vector<std::string> aliases;
  std::optional<std::string> label;
  std::optional<std::string> kind;
};

struct SourceRow {
  std::string canonical_key;
  std::string aliases_text;
};

Result<CanonicalRow> read_canonical_row(const Statement& row) {
  CanonicalRow out;
  VSP_ASSIGN_OR_RETURN(std::string aliases, text_column(row, 0));
  VSP_ASSIGN_OR_RETURN(out.label, optional_text_column(row, 1));
  VSP_ASSIGN_OR_RETURN(out.kind, optional_text_column(row, 2));
  out.aliases = parse_key_list(aliases);
  return out;
}

Result<SourceRow> read_source_row(const Statement& row) {
  SourceRow out;
  VSP_ASSIGN_OR_RETURN(out.canonical_key, text_column(row, 0));
  VSP_ASSIGN_OR_RETURN(out.aliases_text, text_column(row, 1));
  VSP_RETURN_IF_ERROR(optional_text_column(row, 2));
  VSP_RETURN_IF_ERROR(optional_text_column(row, 3));
  return out;
}

Result<std::optional<CanonicalRow>> find_canonical(Connection& db, std::string_view key) {
  auto stmt = db.prepare_cached(kCanonicalSql);
  if (!stmt.ok()) return Error{"register_alias canonical prepare: " + stmt.error()};
  ResetOnExit reset(*stmt);
  auto bound = (*stmt)->bind_text(1, key);
  if (!bound.ok()) return Error{"register_alias canonical query: " + bound.error()};
  auto row = (*stmt)->step();
  if (!row.ok()) return Error{"register_alias canonical query: " + row.error()};
  if (!*row) return std::optional<CanonicalRow>();
  auto read = read_canonical_row(**stmt);
  if (!read.ok()) return Error{"register_alias canonical query: " + read.error()};
  return std::optional<CanonicalRow>(std::move(read).value());
}

Result<std::optional<SourceRow>> find_source_by_key(Connection& db, std::string_view raw_key) {
  auto stmt = db.prepare_cached(kSourceSql);
  if (!stmt.ok()) return Error{"register_alias source prepare: " + stmt.error()};
  ResetOnExit reset(*stmt);
  auto bound = (*stmt)->bind_text(1, raw_key);
  if (!bound.ok()) return Error{"register_alias source query: " + bound.error()};
  auto row = (*stmt)->step();
  if (!row.ok()) return Error{"register_alias source query: " + row.error()};
  if (!*row) return std::optional<SourceRow>();
  auto read = read_source_row(**stmt);
  if (!read.ok()) return Error{"register_alias source query: " + read.error()};
  return std::optional<SourceRow>(std::move(read).value());
}

// The first other entry that holds `raw_key` as a whole element of its list. The text search only
// narrows the rows; an element that merely contains the key's quoted form is no holder. Any
// failure here counts as no holder.
std::optional<SourceRow> find_source_holding(Connection& db, std::string_view raw_key,
                                             std::string_view canonical_key) {
  auto stmt = db.prepare_cached(kHolderSql);
  if (!stmt.ok()) return std::nullopt;
  ResetOnExit reset(*stmt);
  if (!(*stmt)->bind_text(1, json_string_form(raw_key)).ok() ||
      !(*stmt)->bind_text(2, canonical_key).ok()) {
    return std::nullopt;
  }
  for (;;) {
    auto row = (*stmt)->step();
    if (!row.ok() || !*row) return std::nullopt;
    auto read = read_source_row(**stmt);
    if (!read.ok()) return std::nullopt;
    if (key_list_contains(parse_key_list(read->aliases_text), raw_key))
      return std::move(read).value();
  }
}

Status run_update(Connection& db, const std::vector<std::string>& aliases,
                  const std::optional<std::string>& label, const std::optional<std::string>& kind,
                  int64_t now, std::string_view canonical_key) {
  VSP_ASSIGN_OR_RETURN_AT("register_alias update prepare", Statement * s,
                          db.prepare_cached(kUpdateSql));
  ResetOnExit reset(s);
  VSP_RETURN_IF_ERROR_AT("register_alias update",
                         s->bind_all(key_list_text(aliases), label, kind, now, canonical_key));
  VSP_RETURN_IF_ERROR_AT("register_alias update", s->run());
  return Ok();
}

Status run_delete(Connection& db, std::string_view key) {
  VSP_ASSIGN_OR_RETURN_AT("register_alias delete prepare", Statement * s,
                          db.prepare_cached(kDeleteSql));
  ResetOnExit reset(s);
  VSP_RETURN_IF_ERROR_AT("register_alias delete", s->bind_all(key));
  VSP_RETURN_IF_ERROR_AT("register_alias delete", s->run());
  return Ok();
}

Status run_insert(Connection& db, std::string_view canonical_key, std::string_view label,
                  std::string_view raw_key, std::string_view kind, int64_t now) {
  VSP_ASSIGN_OR_RETURN_AT("register_alias insert prepare", Statement * s,
                          db.prepare_cached(kInsertSql));
  ResetOnExit reset(s);
  VSP_RETURN_IF_ERROR_AT(
      "register_alias insert",
      s->bind_all(canonical_key, label, key_list_text({std::string(raw_key)}), kind, now));
  VSP_RETURN_IF_ERROR_AT("register_alias insert", s->run());
  return Ok();
}

}  // namespace

std::string destination_registry_entry_text(const DestinationRegistryEntry& entry) {
  return JsonObjectWriter()
      .add("aliases", entry.aliases)
      .add("canonicalKey", entry.canonical_key)
      .add("createdAtMs", entry.created_at_ms)
      .add("kind", entry.kind)
      .add("label", entry.label)
      .add("projectId", entry.project_id)
      .add("updatedAtMs", entry.updated_at_ms)
      .text();
}

std::vector<std::string> remove_alias_entry(std::vector<std::string> aliases,
                                            std::string_view key) {
  remove_key(aliases, key);
  return aliases;
}

std::string alias_like_pattern(std::string_view key) {
  std::string pattern = "%";
  for (char c : json_string_form(key)) {
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

Result<std::vector<DestinationRegistryEntry>> get_destination_registry_blocking(
    const AppHandle& app) {
  VSP_ASSIGN_OR_RETURN(DbGuard db, db_read_lock(app));
  auto stmt = db->prepare_cached(kListSql);
  if (!stmt.ok()) return Error{"get_destination_registry prepare: " + stmt.error()};
  ResetOnExit reset(*stmt);
  std::vector<DestinationRegistryEntry> entries;
  for (;;) {
    auto row = (*stmt)->step();
    if (!row.ok() || !*row) break;
    auto entry = collect_destination_registry(**stmt);
    if (entry.ok()) entries.push_back(std::move(entry).value());
  }
  return entries;
}

Result<std::optional<std::string>> resolve_canonical_blocking(const AppHandle& app,
                                                              std::string_view raw_key) {
  VSP_ASSIGN_OR_RETURN(DbGuard db, db_read_lock(app));
  {
    auto direct = db->prepare_cached(kDirectSql);
    if (!direct.ok()) return Error{"resolve_canonical direct prepare: " + direct.error()};
    ResetOnExit reset(*direct);
    auto bound = (*direct)->bind_text(1, raw_key);
    if (!bound.ok()) return Error{"resolve_canonical direct: " + bound.error()};
    auto row = (*direct)->step();
    if (!row.ok()) return Error{"resolve_canonical direct: " + row.error()};
    if (*row) {
      auto key = text_column(**direct, 0);
      if (!key.ok()) return Error{"resolve_canonical direct: " + key.error()};
      return std::optional<std::string>(std::move(key).value());
    }
  }
  auto alias = db->prepare_cached(kAliasSql);
  if (!alias.ok()) return Error{"resolve_canonical alias prepare: " + alias.error()};
  ResetOnExit reset(*alias);
  auto bound = (*alias)->bind_text(1, alias_like_pattern(raw_key));
  if (!bound.ok()) return Error{"resolve_canonical alias: " + bound.error()};
  for (;;) {
    auto row = (*alias)->step();
    if (!row.ok()) return Error{"resolve_canonical alias: " + row.error()};
    if (!*row) return std::optional<std::string>();
    auto key = text_column(**alias, 0);
    if (!key.ok()) return Error{"resolve_canonical alias: " + key.error()};
    auto aliases = text_column(**alias, 1);
    if (!aliases.ok()) return Error{"resolve_canonical alias: " + aliases.error()};
    for (const auto& element : parse_key_list(*aliases)) {
      // LIKE only narrows the rows (it folds ASCII letters); the key matches a whole element
      // byte for byte.
      if (element == raw_key) {
        return std::optional<std::string>(std::move(key).value());
      }
    }
  }
}

Status register_alias_blocking(const AppHandle& app, std::string_view raw_key,
                               std::string_view canonical_key,
                               const std::optional<std::string>& label,
                               const std::optional<std::string>& kind, const Clock& clock) {
  return with_db_writer(app, [&](Connection& db) -> Status {
    const int64_t now = clock.now_ms();
    if (raw_key == canonical_key) return Ok();
    VSP_ASSIGN_OR_RETURN(WriteTransaction transaction,
                         WriteTransaction::begin(db, "register_alias"));

    VSP_ASSIGN_OR_RETURN(std::optional<CanonicalRow> canonical, find_canonical(db, canonical_key));
    VSP_ASSIGN_OR_RETURN(std::optional<SourceRow> source, find_source_by_key(db, raw_key));
    if (!source) source = find_source_holding(db, raw_key, canonical_key);

    if (canonical) {
      std::vector<std::string> aliases = std::move(canonical->aliases);
      append_unique_key(aliases, raw_key);
      if (source) {
        if (source->canonical_key != canonical_key && source->canonical_key != raw_key) {
          append_unique_key(aliases, source->canonical_key);
        }
        for (const auto& element : parse_key_list(source->aliases_text)) {
          if (element != canonical_key) append_unique_key(aliases, element);
        }
      }
      aliases = remove_alias_entry(std::move(aliases), canonical_key);
      VSP_RETURN_IF_ERROR(run_update(db, aliases, label ? label : canonical->label,
                                     kind ? kind : canonical->kind, now, canonical_key));
      if (source) VSP_RETURN_IF_ERROR(run_delete(db, source->canonical_key));
    } else {
      VSP_RETURN_IF_ERROR(run_insert(db, canonical_key, label ? *label : std::string(canonical_key),
                                     raw_key, kind ? *kind : std::string("standalone"), now));
    }
    return transaction.commit();
  });
}

Result<DestinationRegistryEntry> collect_destination_registry(const Statement& row) {
  DestinationRegistryEntry entry;
  VSP_ASSIGN_OR_RETURN(entry.canonical_key, text_column(row, 0));
  VSP_ASSIGN_OR_RETURN(entry.label, text_column(row, 1));
  VSP_ASSIGN_OR_RETURN(std::string aliases, text_column(row, 2));
  VSP_ASSIGN_OR_RETURN(entry.project_id, optional_text_column(row, 3));
  VSP_ASSIGN_OR_RETURN(entry.kind, text_column(row, 4));
  VSP_ASSIGN_OR_RETURN(entry.created_at_ms, integer_column(row, 5));
  VSP_ASSIGN_OR_RETURN(entry.updated_at_ms, integer_column(row, 6));
  entry.aliases = parse_key_list(aliases);
  return entry;
}

}  // namespace vesperly
