#include <array>

#include "activity/block_queries.h"
#include "activity/historical_reprocessing.h"
#include "activity/local_workstreams.h"
#include "activity/review_queue.h"
#include "commands/handler_support.h"
#include "views/home_summary.h"
#include "views/local_home_summary.h"
#include "views/weekly_insights.h"

namespace vesperly {
namespace {

constexpr CommandHandler kBlockHandlers[] = {
    {"list_activity_blocks",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(RangeArgs range, args.record<RangeArgs>("args"));
       AppHandle app = c.app;
       // The reply is written as the rows are read, never held as a list of blocks first.
       return CommandBody([app, range]() -> Result<std::string> {
         ActivityBlockListText reply;
         VSP_RETURN_IF_ERROR(list_blocks_into(
             app, range, [&](ActivityBlock&& block) { return reply.add(block); }));
         return std::move(reply).finish();
       });
     }},
    {"list_local_activity_blocks",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(auto range, args.optional_record<RangeArgs>("args"));
       AppHandle app = c.app;
       return CommandBody([app, range]() -> Result<std::string> {
         ActivityBlockListText reply;
         VSP_RETURN_IF_ERROR(list_local_blocks_into(
             app, range, [&](ActivityBlock&& block) { return reply.add(block); }));
         return std::move(reply).finish();
       });
     }},
    {"list_local_review_queue",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(auto days, args.optional_record<InsightDaysArgs>("args"));
       AppHandle app = c.app;
       std::optional<int64_t> n = days ? days->days : std::nullopt;
       return body_of([app, n] { return review_queue(app, n); });
     }},
    {"reprocess_day",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(std::string day, args.text("day"));
       AppHandle app = c.app;
       return body_of([app, day] { return reprocess_day_blocking(app, day); });
     }},
    {"reprocess_range",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(std::string start_day, args.text("startDay"));
       VSP_ASSIGN_OR_RETURN(std::string end_day, args.text("endDay"));
       AppHandle app = c.app;
       return body_of(
           [app, start_day, end_day] { return reprocess_range_blocking(app, start_day, end_day); });
     }},
    {"list_local_workstreams",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(auto range, args.optional_record<RangeArgs>("args"));
       AppHandle app = c.app;
       return CommandBody([app, range]() -> Result<std::string> {
         VSP_ASSIGN_OR_RETURN(auto workstreams, list_local_workstreams_blocking(app, range));
         return serialize_local_workstreams(workstreams);
       });
     }},
    {"update_local_workstream_link",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(auto input, args.record<UpdateWorkstreamLinkInput>("input"));
       AppHandle app = c.app;
       return body_of([app, input] { return update_ws_link(app, input); });
     }},
    {"get_local_home_summary",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return CommandBody([app]() -> Result<std::string> {
         VSP_ASSIGN_OR_RETURN(HomeSummary summary, get_local_home_summary_blocking(app));
         return serialize_home_summary(summary);
       });
     }},
    {"get_local_weekly_insights",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(auto request, args.optional_record<InsightDaysArgs>("args"));
       std::optional<int64_t> days = request ? request->days : std::nullopt;
       AppHandle app = c.app;
       return CommandBody([app, days]() -> Result<std::string> {
         VSP_ASSIGN_OR_RETURN(WeeklyInsights result, insights(app, days));
         return serialize_weekly_insights(result);
       });
     }},
};

}  // namespace

std::span<const CommandHandler> block_command_handlers() { return kBlockHandlers; }

}  // namespace vesperly
