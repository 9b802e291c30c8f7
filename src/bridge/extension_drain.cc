#include "bridge/extension_drain.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "base/json_text.h"
#include "bridge/extension_state.h"
#include "metadata/block_metadata.h"
#include "rules/workflow_classification.h"
#include "store/boot_snapshot_cache.h"
#include "store/write_queue.h"

namespace vesperly {
namespace {

// The runtime's installed lookup.
struct LookupSlot {
  // Guards `lookup`; held only to copy or replace it, never while it runs.
  std::mutex mutex;
  FrontmostChromiumLookup lookup;
};

FrontmostChromiumLookup installed_lookup(const AppHandle& app) {
  auto slot = app.managed<LookupSlot>();
  std::lock_guard<std::mutex> lock(slot->mutex);
  return slot->lookup;
}

std::string application_name(const BufferedExtensionBlock& record,
                             const std::optional<std::string>& frontmost_chromium) {
  const std::string& label = record.browser_name ? *record.browser_name : record.app_name;
  if ((label == "Google Chrome" || label == "Chrome") && frontmost_chromium &&
      *frontmost_chromium != "Google Chrome" && *frontmost_chromium != "Chrome") {
    return *frontmost_chromium;
  }
  return label;
}

int64_t whole_minutes(double minutes) {
  if (!(minutes > 0.0)) return 1;  // also NaN
  double rounded = std::round(minutes);
  if (rounded >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
    return std::numeric_limits<int64_t>::max();
  }
  return std::max<int64_t>(1, static_cast<int64_t>(rounded));
}

std::optional<std::string> workflow_class(const std::string& app_name,
                                          const BufferedExtensionBlock& record) {
  std::optional<WorkflowClass> found = app_workflow_class(app_name);
  if (!found && title_has_meeting_words(record.title)) found = WorkflowClass::kWorkflowManagement;
  if (!found && record.domain) found = domain_workflow_class(*record.domain);
  if (!found) return std::nullopt;
  return std::string(workflow_class_name(*found));
}

BlockMetadata extension_block_metadata(const BufferedExtensionBlock& record) {
  BlockMetadata meta;
  meta.page.browser_name = record.browser_name;
  meta.page.browser_url = record.url;
  meta.page.detail_type = "tab";
  meta.page.extension_block_id = record.local_block_id;
  meta.page.extension_enriched = true;
  meta.page.source_type = "extension";
  meta.page.tab_group_name = record.tab_group_name;
  if (record.web_app_context) meta.page.web_app_context = json_text(*record.web_app_context);
  meta.interaction.confidence = record.interaction_confidence;
  if (record.interaction_evidence) {
    meta.interaction.evidence = json_text(*record.interaction_evidence);
  }
  meta.interaction.mode = record.interaction_mode;
  meta.interaction.shape = record.interaction_shape;
  meta.interaction.source = record.interaction_source;
  return meta;
}

}  // namespace

void install_frontmost_chromium_lookup(const AppHandle& app, FrontmostChromiumLookup lookup) {
  auto slot = app.managed<LookupSlot>();
  std::lock_guard<std::mutex> lock(slot->mutex);
  slot->lookup = std::move(lookup);
}

std::vector<ExtensionBlockRow> extension_block_rows(
    const std::vector<BufferedExtensionBlock>& records,
    const std::optional<std::string>& frontmost_chromium, const Clock& clock) {
  std::vector<ExtensionBlockRow> rows;
  rows.reserve(records.size());
  for (const BufferedExtensionBlock& record : records) {
    std::string app_name = application_name(record, frontmost_chromium);
    std::optional<std::string> workflow = workflow_class(app_name, record);
    ExtensionBlockRow& row = rows.emplace_back();
    row.block.local_block_id = record.local_block_id;
    row.block.started_at_ms = record.started_at_ms;
    row.block.ended_at_ms = record.ended_at_ms;
    row.block.duration_minutes = whole_minutes(record.duration_minutes);
    row.block.source_type = "browser";
    row.block.domain = record.domain;
    row.block.title = record.title;
    row.block.icon_url = record.fav_icon_url;
    row.block.capture_level = "deep_context";
    row.block.idle_seconds = record.idle_seconds;
    row.block.switch_count = record.switch_count;
    row.block.target_category = record.classification_type ? record.classification_type : workflow;
    row.block.local_classification = std::move(workflow);
    row.block.created_at_ms = clock.now_ms();
    row.block.app_name = std::move(app_name);
    row.metadata = extension_block_metadata(record);
  }
  return rows;
}

void drain_extension_blocks(const AppHandle& app) {
  drain_extension_blocks(app, extension_state(app));
}

void drain_extension_blocks(const AppHandle& app, ExtensionState& state, const Clock& clock) {
  std::vector<BufferedExtensionBlock> taken;
  if (auto buffer = state.block_buffer.lock("extension block buffer lock"); buffer.ok()) {
    taken.swap(**buffer);
  }
  if (taken.empty()) return;
  std::optional<std::string> frontmost;
  if (FrontmostChromiumLookup lookup = installed_lookup(app)) frontmost = lookup();
  std::vector<ExtensionBlockRow> rows = extension_block_rows(taken, frontmost, clock);
  const size_t count = rows.size();
  std::shared_ptr<std::atomic<size_t>> queued = state.queued_blocks;
  queued->fetch_add(count, std::memory_order_acq_rel);
  IngestExtBlock op{std::move(rows)};
  op.in_flight = std::shared_ptr<const void>(
      nullptr, [queued, count](const void*) { queued->fetch_sub(count, std::memory_order_acq_rel); });
  enqueue_write_op(app, std::move(op));
  mark_boot_snapshot_dirty(app);
}

void install_extension_drain_part(const AppHandle& app) { app.install_part<LookupSlot>(); }

}  // namespace vesperly
