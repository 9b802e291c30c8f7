#include "bridge/extension_drain.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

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

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

std::string block_metadata_text(const BufferedExtensionBlock& record) {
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
  return encode_block_metadata(meta);
}

}  // namespace

void install_frontmost_chromium_lookup(const AppHandle& app, FrontmostChromiumLookup lookup) {
  auto slot = app.managed<LookupSlot>();
  std::lock_guard<std::mutex> lock(slot->mutex);
  slot->lookup = std::move(lookup);
}

std::vector<std::string> extension_block_texts(const std::vector<BufferedExtensionBlock>& records,
                                               const std::optional<std::string>& frontmost_chromium,
                                               const Clock& clock) {
  std::vector<std::string> texts;
  texts.reserve(records.size());
  for (const BufferedExtensionBlock& record : records) {
    std::string app_name = application_name(record, frontmost_chromium);
    std::optional<std::string> workflow = workflow_class(app_name, record);
    nlohmann::json block = nlohmann::json::object();
    block["appName"] = app_name;
    block["captureLevel"] = "deep_context";
    block["createdAtMs"] = clock.now_ms();
    block["domain"] = optional_text(record.domain);
    block["durationMinutes"] = whole_minutes(record.duration_minutes);
    block["endedAtMs"] = record.ended_at_ms;
    block["iconUrl"] = optional_text(record.fav_icon_url);
    block["idleSeconds"] = record.idle_seconds;
    block["localBlockId"] = record.local_block_id;
    block["localClassification"] = optional_text(workflow);
    block["metadataJson"] = block_metadata_text(record);
    block["sourceType"] = "browser";
    block["startedAtMs"] = record.started_at_ms;
    block["switchCount"] = record.switch_count;
    block["targetCategory"] =
        optional_text(record.classification_type ? record.classification_type : workflow);
    block["title"] = record.title;
    texts.push_back(json_text(block));
  }
  return texts;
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
  std::vector<std::string> texts = extension_block_texts(taken, frontmost, clock);
  const size_t count = texts.size();
  std::shared_ptr<std::atomic<size_t>> queued = state.queued_blocks;
  queued->fetch_add(count, std::memory_order_acq_rel);
  IngestExtBlock op{std::move(texts)};
  op.in_flight = std::shared_ptr<const void>(
      nullptr, [queued, count](const void*) { queued->fetch_sub(count, std::memory_order_acq_rel); });
  enqueue_write_op(app, std::move(op));
  mark_boot_snapshot_dirty(app);
}

void install_extension_drain_part(const AppHandle& app) { app.install_part<LookupSlot>(); }

}  // namespace vesperly
