#include "commands/command_table.h"

#include <algorithm>
#include <array>

namespace vesperly {
namespace {

using enum CommandMode;

constexpr std::array<CommandEntry, 62> kCommands{{
    {"capture_activity_tick", kBlocking},
    {"checkpoint_active_segment", kBlocking},
    {"clear_auth_token", kBlocking},
    {"compress_pending_samples", kBlocking},
    {"delete_local_mapping_rule", kBlocking},
    {"detect_hour_format", kBlocking},
    {"evaluate_promotions", kBlocking},
    {"flush_active_segment", kBlocking},
    {"get_agent_bootstrap", kBlocking},
    {"get_agent_shell_snapshot", kBlocking},
    {"get_auth_header", kBlocking},
    {"get_auth_token", kBlocking},
    {"get_boot_snapshot", kBlocking},
    {"get_capture_supervisor_status", kBlocking},
    {"get_destination_registry", kBlocking},
    {"get_device_gaps", kBlocking},
    {"get_diagnostics_snapshot", kBlocking},
    {"get_extension_status", kInline},
    {"get_launch_at_login", kBlocking},
    {"get_local_home_summary", kBlocking},
    {"get_local_weekly_insights", kBlocking},
    {"get_merge_log", kBlocking},
    {"get_pending_activity_blocks", kBlocking},
    {"get_projection_state", kInline},
    {"get_runtime_health", kBlocking},
    {"get_window_label", kInline},
    {"hide_current_window", kInline},
    {"init_database", kBlocking},
    {"list_activity_blocks", kBlocking},
    {"list_local_activity_blocks", kBlocking},
    {"list_local_mapping_rules", kBlocking},
    {"list_local_review_queue", kBlocking},
    {"list_local_workstreams", kBlocking},
    {"log_merge", kBlocking},
    {"mark_blocks_synced", kBlocking},
    {"native_http_json", kAsync},
    {"open_agent_status_window", kInline},
    {"open_external_url", kBlocking},
    {"open_main_window", kInline},
    {"open_main_window_route", kInline},
    {"open_system_permission_settings", kBlocking},
    {"prune_evidence_graph", kBlocking},
    {"query_evidence", kBlocking},
    {"record_evidence", kBlocking},
    {"record_sync_log", kBlocking},
    {"refresh_live_snapshot", kBlocking},
    {"register_alias", kBlocking},
    {"reprocess_day", kBlocking},
    {"reprocess_range", kBlocking},
    {"resolve_canonical", kBlocking},
    {"revert_merge", kBlocking},
    {"save_text_to_desktop", kInline},
    {"set_auth_token", kBlocking},
    {"set_launch_at_login", kBlocking},
    {"set_tray_state", kInline},
    {"start_capture_supervisor", kBlocking},
    {"stop_capture_supervisor", kBlocking},
    {"suggest_merges", kBlocking},
    {"sync_local_learned_mapping_rules", kBlocking},
    {"update_capture_settings", kBlocking},
    {"update_local_workstream_link", kBlocking},
    {"upsert_local_mapping_rule", kBlocking},
}};

static_assert(std::is_sorted(kCommands.begin(), kCommands.end(),
                             [](const CommandEntry& a, const CommandEntry& b) {
                               return a.name < b.name;
                             }));

}  // namespace

std::string_view command_mode_name(CommandMode mode) {
  switch (mode) {
    case kInline:
      return "inline";
    case kBlocking:
      return "blocking task";
    case kAsync:
      return "async task";
  }
  return "inline";
}

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
  if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) return nullptr;
  // std::string_view compares as unsigned bytes through char_traits<char>::compare (memcmp).
  auto it = std::lower_bound(kCommands.begin(), kCommands.end(), name,
                             [](const CommandEntry& e, std::string_view n) { return e.name < n; });
  if (it == kCommands.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace vesperly
