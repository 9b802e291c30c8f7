// The destination registry: one canonical key, label and kind per destination, with the other
// keys that name the same destination kept as its aliases (table destination_registry). Lists
// the registry, resolves a key to its canonical key, and registers a key as an alias, folding
// the entry the key names into the canonical entry.
// Thread-safety: safe from any thread; registering holds db_write_lock, listing and resolving
// db_read_lock, each from start to end. `clock` gives "now".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "platform/app_handle.h"
#include "store/sqlite.h"

namespace vesperly {

struct DestinationRegistryEntry {
  std::vector<std::string> aliases;
  std::string canonical_key;
  int64_t created_at_ms = 0;
  std::string kind;
  std::string label;
  std::optional<std::string> project_id;
  int64_t updated_at_ms = 0;
};

// The entry's reply object (members in ascending name order; projectId null when absent).
std::string destination_registry_entry_text(const DestinationRegistryEntry& entry);

// Every entry, most recently changed first; unreadable rows and rows without an alias list are
// left out.
Result<std::vector<DestinationRegistryEntry>> get_destination_registry_blocking(
    const AppHandle& app);

// The canonical key of an entry keyed by `raw_key`, else of the first entry whose alias list holds
// it (ASCII letters compared without regard to case), else nothing.
Result<std::optional<std::string>> resolve_canonical_blocking(const AppHandle& app,
                                                              std::string_view raw_key);

// Makes `raw_key` an alias of `canonical_key`, in one transaction. An existing canonical entry
// takes the key and, when another entry is keyed by it or holds it, that entry's key and aliases,
// and the other entry is deleted; a missing canonical entry is created holding only the key.
Status register_alias_blocking(const AppHandle& app, std::string_view raw_key,
                               std::string_view canonical_key,
                               const std::optional<std::string>& label,
                               const std::optional<std::string>& kind,
                               const Clock& clock = system_clock());

// One row of the list query (canonical_key ... updated_at_ms, by position).
Result<DestinationRegistryEntry> collect_destination_registry(const Statement& row);

// `aliases` without the elements equal to `key`, the others in order.
std::vector<std::string> remove_alias_entry(std::vector<std::string> aliases, std::string_view key);

// The alias lookup's LIKE pattern for a key: its JSON string form with "%", "_" and "\" escaped
// (escape character "\"), between two "%".
std::string alias_like_pattern(std::string_view key);

}  // namespace vesperly
