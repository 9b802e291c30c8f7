// Mapping rules: the table local_mapping_rules of manual rules (written one at a time by the user)
// and learned rules (handed over as one complete set), the MappingRule record and its JSON form,
// and the four operations behind the rule commands.
// Thread-safety: safe from any thread; each operation holds its database lock (the writer for
// upsert, delete and sync, the reader for the list) from start to end. `clock` gives "now".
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

// One rule as listed and as returned by an upsert; written in this member order.
struct MappingRule {
  std::string id;
  std::string label;
  std::optional<std::string> source;
  std::optional<std::string> source_type;
  std::string match_type;
  std::string pattern;
  std::optional<std::string> target_category;
  std::optional<std::string> target_project_id;
  std::optional<double> confidence_score;
  std::optional<int64_t> evidence_count;
  std::optional<std::string> last_learned_at;  // UTC text when listed; the input's text on upsert
  bool is_active = true;
  std::string updated_at;  // UTC text "%Y-%m-%dT%H:%M:%S%.3fZ"
};

// The argument record of the upsert command, one element of the learned-rule sync.
struct UpsertMappingRuleInput {
  std::optional<std::string> id;
  std::string label;
  std::optional<std::string> source;
  std::optional<std::string> source_type;
  std::string match_type;
  std::string pattern;
  std::optional<std::string> target_category;
  std::optional<std::string> target_project_id;
  std::optional<double> confidence_score;
  std::optional<int64_t> evidence_count;
  std::optional<std::string> last_learned_at;
};

// Writes one rule (id generated with "rule" when absent, source "manual" when absent) and
// replies with the rule built from the input; the row is not read back.
Result<MappingRule> upsert_rule(const AppHandle& app, const UpsertMappingRuleInput& input,
                                const Clock& clock = system_clock());

// Active rules: manual (or source-less) rules first, then the others, each newest update first.
Result<std::vector<MappingRule>> list_rules(const AppHandle& app);

// True whether or not a rule had the id.
Result<bool> delete_rule(const AppHandle& app, std::string_view id);

// Replaces the whole set of learned rules by `rules` in one transaction: each is written as
// "learned" (id generated with "learned_rule" when absent), then every learned rule whose id the
// list does not carry is deleted. Manual rules are never deleted.
Result<bool> sync_learned_rule(const AppHandle& app,
                               const std::vector<UpsertMappingRuleInput>& rules,
                               const Clock& clock = system_clock());

// One row of the list query, by position (id ... updated_at_ms); an error for a row whose column
// cannot be read as its type.
Result<MappingRule> collect_mapping_rules(const Statement& row);

// The thirteen members in declaration order, compact; absent values and a non-finite confidence
// score as null.
std::string serialize_mapping_rule(const MappingRule& rule);

}  // namespace vesperly
