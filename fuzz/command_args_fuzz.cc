// Fuzz target: the arguments the page sends with an invoke call, read as every kind the commands
// take: the scalar readers and each argument record, in object and array form, under "args".
// A reader gives its value or the "invalid args" error; it never throws past the command.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/command_args.h"

namespace {

template <typename R>
void read_both(const vesperly::CommandArgs& args) {
  (void)args.record<R>("args");
  (void)args.optional_record<R>("args");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vesperly::CommandPayload payload = vesperly::CommandPayload::from_text(text);
  vesperly::CommandArgs args("fuzz_command", payload);
  for (std::string_view key : {"args", "key", "limit"}) {
    (void)args.text(key);
    (void)args.boolean(key);
    (void)args.integer(key);
    (void)args.number(key);
    (void)args.optional_text(key);
    (void)args.optional_integer(key);
    (void)args.optional_number(key);
    (void)args.rule_list(key);
  }
  read_both<vesperly::RangeArgs>(args);
  read_both<vesperly::PendingArgs>(args);
  read_both<vesperly::InsightDaysArgs>(args);
  read_both<vesperly::FlushSegmentArgs>(args);
  read_both<vesperly::StopCaptureSupervisorArgs>(args);
  read_both<vesperly::SyncLogArgs>(args);
  read_both<vesperly::MarkSyncedArgs>(args);
  read_both<vesperly::EvaluatePromotionsArgs>(args);
  read_both<vesperly::CaptureSettingsInput>(args);
  read_both<vesperly::UpdateWorkstreamLinkInput>(args);
  read_both<vesperly::UpsertMappingRuleInput>(args);
  read_both<vesperly::NativeHttpRequest>(args);
  read_both<vesperly::TrayStateInput>(args);
  read_both<vesperly::SaveDesktopTextInput>(args);
  return 0;
}
