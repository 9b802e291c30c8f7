#include "bridge/block_intake.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/extension_drain.h"
#include "bridge/log_text.h"
#include "base/payload_fields.h"
#include "base/utf8.h"

namespace vesperly {
namespace {

using nlohmann::json;

// A number written without fraction or exponent that fits 64 signed bits, else 0.
int64_t integer_member(const json& block, const char* name) {
  auto it = block.find(name);
  if (it == block.end()) return 0;
  if (it->is_number_unsigned()) {
    uint64_t value = it->get<uint64_t>();
    return value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? static_cast<int64_t>(value)
               : 0;
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  return 0;
}

std::optional<std::string> string_member(const json& block, const char* name) {
  auto it = block.find(name);
  if (it == block.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> bounded(const json& block, const char* name, size_t limit) {
  return truncate_to_bytes(string_member(block, name), limit);
}

std::optional<double> number_member(const json& block, const char* name) {
  auto it = block.find(name);
  if (it == block.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<json> any_member(const json& block, const char* name) {
  auto it = block.find(name);
  if (it == block.end()) return std::nullopt;
  return *it;
}

// The first `count` Unicode scalar values.
std::string first_characters(const std::string& text, size_t count) {
  size_t at = 0;
  for (size_t n = 0; n < count && at < text.size(); ++n) at += decode_utf8_at(text, at).length;
  return text.substr(0, at);
}

BufferedExtensionBlock record_of(const json& block) {
  BufferedExtensionBlock record;
  record.local_block_id = block["localBlockId"].get<std::string>();
  record.started_at_ms = integer_member(block, "startedAtMs");
  record.ended_at_ms = integer_member(block, "endedAtMs");
  std::optional<std::string> app_name = string_member(block, "appName");
  record.app_name = app_name.value_or("Browser");
  record.domain = bounded(block, "domain", 256);
  record.title = first_characters(string_member(block, "title").value_or(""), 512);
  record.url = bounded(block, "url", 2048);
  record.fav_icon_url = bounded(block, "favIconUrl", 2048);
  record.tab_group_name = bounded(block, "tabGroupName", 256);
  record.classification_type = bounded(block, "classificationType", 256);
  record.duration_minutes = number_member(block, "durationMinutes").value_or(0.0);
  record.switch_count = integer_member(block, "switchCount");
  record.idle_seconds = integer_member(block, "idleSeconds");
  record.interaction_shape = bounded(block, "interactionShape", 256);
  record.interaction_mode = bounded(block, "interactionMode", 256);
  record.interaction_confidence = number_member(block, "interactionConfidence");
  record.interaction_source = bounded(block, "interactionSource", 256);
  record.interaction_evidence = any_member(block, "interactionEvidence");
  record.web_app_context = any_member(block, "webAppContext");
  record.browser_name =
      block.contains("browserName") ? string_member(block, "browserName") : app_name;
  return record;
}

// The first failed rule's log line, or nothing when the block passes.
std::optional<std::string> rejection(const json& block, size_t i, int64_t upper) {
  const std::string index = std::to_string(i);
  std::optional<std::string> id = block.is_object() ? string_member(block, "localBlockId")
                                                    : std::nullopt;
  if (!id || id->empty() || id->size() > 256) {
    return "[bridge] block " + index + ": invalid localBlockId, skipping";
  }
  const std::string shown = log_escape(*id);
  for (const char* name : {"startedAtMs", "endedAtMs"}) {
    int64_t value = integer_member(block, name);
    if (value < kEarliestBlockMs || value > upper) {
      return "[bridge] block " + index + " (" + shown + "): " + name + " " +
             std::to_string(value) + " out of range, skipping";
    }
  }
  std::optional<std::string> day = string_member(block, "day");
  if (!day || day->empty() || day->size() > 10) {
    return "[bridge] block " + index + " (" + shown + "): invalid day, skipping";
  }
  return std::nullopt;
}

// Appends in order; whenever the buffer is full the buffered records go to the write queue.
void buffer_records(const AppHandle& app, ExtensionState& state,
                    std::vector<BufferedExtensionBlock> records, const Clock& clock) {
  size_t next = 0;
  while (next < records.size()) {
    bool full = false;
    {
      auto buffer = state.block_buffer.lock("extension block buffer");
      if (!buffer.ok()) {
        std::fprintf(stderr, "[bridge] %s\n", buffer.error().c_str());
        return;
      }
      while (next < records.size() && (*buffer)->size() < kExtensionBlockBufferCap) {
        (*buffer)->push_back(std::move(records[next++]));
      }
      full = next < records.size();
    }
    if (full) drain_extension_blocks(app, state, clock);
  }
}

}  // namespace

std::optional<std::string> truncate_to_bytes(const std::optional<std::string>& text, size_t limit) {
  if (!text) return std::nullopt;
  if (text->size() <= limit) return text;
  size_t at = 0;
  while (at < text->size()) {
    size_t length = decode_utf8_at(*text, at).length;
    if (at + length > limit) break;
    at += length;
  }
  return text->substr(0, at);
}

BridgeReply handle_extension_blocks(const AppHandle& app, ExtensionState& state,
                                    std::string_view body, const Clock& clock) {
  Result<json> parsed = parse_payload_json(body);
  if (!parsed.ok()) return bridge_error_response(400, "invalid json: " + parsed.error());
  const json doc = std::move(parsed).value();
  auto blocks = doc.is_object() ? doc.find("blocks") : doc.end();
  if (!doc.is_object() || blocks == doc.end() || !blocks->is_array()) {
    return bridge_error_response(400, "missing blocks array");
  }
  const int64_t now = std::max<int64_t>(0, clock.now_ms());
  const int64_t upper = now + kBlockFutureAllowanceMs;
  std::vector<BufferedExtensionBlock> accepted;
  for (size_t i = 0; i < blocks->size(); ++i) {
    const json& block = (*blocks)[i];
    if (std::optional<std::string> line = rejection(block, i, upper)) {
      std::fprintf(stderr, "%s\n", line->c_str());
      continue;
    }
    accepted.push_back(record_of(block));
  }
  const size_t count = accepted.size();
  if (count > 0) {
    const size_t waiting = extension_blocks_in_flight(state);
    if (waiting > 0 && waiting + count > kExtensionBlocksInFlightLimit) {
      BridgeReply busy = bridge_error_response(503, "too many blocks waiting to be stored");
      busy.headers.emplace_back("Retry-After", kBlockRetryAfterSeconds);
      return busy;
    }
  }
  buffer_records(app, state, std::move(accepted), clock);
  return bridge_json_response(200, json{{"accepted", count}});
}

}  // namespace vesperly
