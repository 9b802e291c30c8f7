#include <array>


#include "capture/supervisor/capture_commands.h"
#include "capture/tick/capture_tick.h"
#include "capture/segment/device_gaps.h"
#include "capture/segment/live_snapshot.h"
#include "capture/segment/open_segment.h"
#include "capture/core/sample_compression.h"
#include "capture/segment/segment_flush.h"
#include "commands/handler_support.h"
#include "views/capture_settings_apply.h"

namespace vesperly {
namespace {

constexpr CommandHandler kCaptureHandlers[] = {
    {"capture_activity_tick",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return CommandBody([app] { return capture_activity_tick(app); });
     }},
    {"refresh_live_snapshot",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return body_of([app] { return refresh_live_snapshot(app); });
     }},
    {"get_capture_supervisor_status",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return body_of([app] { return get_capture_supervisor_status(app); });
     }},
    {"stop_capture_supervisor",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(auto stop, args.optional_record<StopCaptureSupervisorArgs>("args"));
       AppHandle app = c.app;
       return body_of([app, stop] { return stop_capture_supervisor(app, stop); });
     }},
    {"flush_active_segment",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(FlushSegmentArgs flush, args.record<FlushSegmentArgs>("args"));
       AppHandle app = c.app;
       return body_of(
           [app, flush] { return flush_active_segment(app, EndedBy::from_text(flush.reason)); });
     }},
    {"checkpoint_active_segment",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       return body_of([app = c.app] { return checkpoint_active_segment(app); });
     }},
    {"get_device_gaps",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(int64_t since_ms, args.integer("sinceMs"));
       AppHandle app = c.app;
       return body_of([app, since_ms]() -> Result<JsonRows> {
         VSP_ASSIGN_OR_RETURN(std::vector<std::string> gaps, get_device_gaps(app, since_ms));
         return JsonRows{std::move(gaps)};
       });
     }},
    {"compress_pending_samples",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return body_of([app] { return compress_pending_samples(app); });
     }},
    {"update_capture_settings",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(CaptureSettingsInput input, args.record<CaptureSettingsInput>("input"));
       AppHandle app = c.app;
       return body_of([app, input] { return update_capture_settings_blocking(app, input); });
     }},
};

}  // namespace

std::span<const CommandHandler> capture_command_handlers() { return kCaptureHandlers; }

}  // namespace vesperly
