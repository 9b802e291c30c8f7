#include <array>

#include "activity/destination_promotions.h"
#include "activity/destination_registry.h"
#include "activity/evidence_graph.h"
#include "activity/merge_log.h"
#include "activity/merge_suggestions.h"
#include "commands/handler_support.h"

namespace vesperly {
namespace {

// Generic rows from a list of records and their row form.
template <typename T, typename F>
Result<JsonRows> rows_of(Result<std::vector<T>> records, F to_row) {
  if (!records.ok()) return Error{std::move(records).error()};
  JsonRows rows;
  rows.rows.reserve(records->size());
  for (const T& record : *records) rows.rows.push_back(to_row(record));
  return rows;
}

constexpr CommandHandler kDestinationHandlers[] = {
    {"get_destination_registry",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return body_of([app] {
         return rows_of(get_destination_registry_blocking(app), destination_registry_entry_text);
       });
     }},
    {"register_alias",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(std::string raw_key, args.text("rawKey"));
       VSP_ASSIGN_OR_RETURN(std::string canonical_key, args.text("canonicalKey"));
       VSP_ASSIGN_OR_RETURN(auto label, args.optional_text("label"));
       VSP_ASSIGN_OR_RETURN(auto kind, args.optional_text("kind"));
       AppHandle app = c.app;
       return body_of([app, raw_key, canonical_key, label, kind] {
         return register_alias_blocking(app, raw_key, canonical_key, label, kind);
       });
     }},
    {"resolve_canonical",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(std::string raw_key, args.text("rawKey"));
       AppHandle app = c.app;
       return body_of([app, raw_key] { return resolve_canonical_blocking(app, raw_key); });
     }},
    {"record_evidence",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(std::string context_key, args.text("contextKey"));
       VSP_ASSIGN_OR_RETURN(std::string destination_key, args.text("destinationKey"));
       VSP_ASSIGN_OR_RETURN(double minutes, args.number("minutes"));
       VSP_ASSIGN_OR_RETURN(std::string source, args.text("source"));
       AppHandle app = c.app;
       return body_of([app, context_key, destination_key, minutes, source] {
         return record_evidence_blocking(app, context_key, destination_key, minutes, source);
       });
     }},
    {"query_evidence",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(std::string context_key, args.text("contextKey"));
       AppHandle app = c.app;
       return body_of([app, context_key] {
         return rows_of(query_evidence_blocking(app, context_key), evidence_edge_text);
       });
     }},
    {"prune_evidence_graph",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(auto max_contexts, args.optional_integer("maxContexts"));
       VSP_ASSIGN_OR_RETURN(auto stale_days, args.optional_integer("staleDays"));
       AppHandle app = c.app;
       return body_of([app, max_contexts, stale_days]() -> Result<uint64_t> {
         VSP_ASSIGN_OR_RETURN(int64_t deleted, prune_evidence(app, stale_days, max_contexts));
         return static_cast<uint64_t>(deleted < 0 ? 0 : deleted);
       });
     }},
    {"suggest_merges",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(auto min_confidence, args.optional_number("minConfidence"));
       AppHandle app = c.app;
       return body_of([app, min_confidence] {
         return rows_of(suggest_merges_blocking(app, min_confidence), merge_suggestion_text);
       });
     }},
    {"log_merge",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       LogMergeInput input;
       VSP_ASSIGN_OR_RETURN(input.source_key, args.text("sourceKey"));
       VSP_ASSIGN_OR_RETURN(input.target_key, args.text("targetKey"));
       VSP_ASSIGN_OR_RETURN(input.target_label, args.text("targetLabel"));
       VSP_ASSIGN_OR_RETURN(input.confidence, args.number("confidence"));
       VSP_ASSIGN_OR_RETURN(input.reason, args.text("reason"));
       VSP_ASSIGN_OR_RETURN(input.tier, args.text("tier"));
       AppHandle app = c.app;
       return body_of([app, input] { return log_merge_blocking(app, input); });
     }},
    {"revert_merge",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(int64_t merge_id, args.integer("mergeId"));
       AppHandle app = c.app;
       return body_of([app, merge_id] { return revert_merge_blocking(app, merge_id); });
     }},
    {"get_merge_log",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return body_of([app] { return rows_of(get_merge_log_blocking(app), merge_log_entry_text); });
     }},
    {"evaluate_promotions",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(auto config, args.optional_record<EvaluatePromotionsArgs>("config"));
       AppHandle app = c.app;
       return body_of([app, config] {
         return rows_of(evaluate_promotions_blocking(app, config), promotion_candidate_text);
       });
     }},
};

}  // namespace

std::span<const CommandHandler> destination_command_handlers() { return kDestinationHandlers; }

}  // namespace vesperly
