#include <array>

#include "activity/mapping_rules.h"
#include "commands/handler_support.h"

namespace vesperly {
namespace {

constexpr CommandHandler kRuleHandlers[] = {
    {"list_local_mapping_rules",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return body_of([app] { return list_rules(app); });
     }},
    {"upsert_local_mapping_rule",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(auto input, args.record<UpsertMappingRuleInput>("input"));
       AppHandle app = c.app;
       return body_of([app, input] { return upsert_rule(app, input); });
     }},
    {"delete_local_mapping_rule",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(std::string id, args.text("id"));
       AppHandle app = c.app;
       return body_of([app, id] { return delete_rule(app, id); });
     }},
    {"sync_local_learned_mapping_rules",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(auto rules, args.rule_list("rules"));
       AppHandle app = c.app;
       return body_of([app, rules] { return sync_learned_rule(app, rules); });
     }},
};

}  // namespace

std::span<const CommandHandler> rule_command_handlers() { return kRuleHandlers; }

}  // namespace vesperly
