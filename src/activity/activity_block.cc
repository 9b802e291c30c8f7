#include "activity/activity_block.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "activity/column_values.h"
#include "context/metadata_lookups.h"
#include "store/json_text.h"

namespace vesperly {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The result columns of one statement by name.
class Columns {
 public:
  explicit Columns(const Statement& stmt) {
    for (int i = 0; i < stmt.column_count(); ++i) index_.emplace(stmt.column_name(i), i);
  }
  Result<int> find(std::string_view name) const {
    auto it = index_.find(std::string(name));
    if (it == index_.end()) return Error{fmt::format("no column named {}", name)};
    return it->second;
  }

 private:
  std::unordered_map<std::string, int> index_;
};

// Stored durations are whole minutes; a fractional one (a REAL left by an older writer) is read
// with its whole minutes rather than dropping the block from every list.
Result<int64_t> whole_minutes_column(const Statement& stmt, int index) {
  if (stmt.column_type(index) == SQLITE_FLOAT) {
    const double minutes = stmt.column_double(index);
    if (std::isfinite(minutes) && minutes > -9.2e18 && minutes < 9.2e18) {
      return static_cast<int64_t>(std::trunc(minutes));
    }
  }
  return integer_column(stmt, index);
}

std::optional<std::string> string_member(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void lift_interaction_members(const json& metadata, ActivityBlock& block) {
  block.interaction_shape = string_member(metadata, "interactionShape");
  block.interaction_mode = string_member(metadata, "interactionMode");
  if (auto it = metadata.find("interactionConfidence"); it != metadata.end() && it->is_number()) {
    block.interaction_confidence = it->get<double>();
  }
  block.interaction_source = string_member(metadata, "interactionSource");
  if (auto it = metadata.find("interactionEvidence"); it != metadata.end()) {
    block.interaction_evidence = *it;
  }
}

void lift_resolver_members(const json& metadata, ActivityBlock& block) {
  block.surface_kind = lookup_surface_kind(&metadata);
  block.resolved_context = lookup_resolved_context(&metadata);
  block.resolution_meta = lookup_resolution_meta(&metadata);
  block.visible_contexts = lookup_visible_contexts(&metadata);
}

Result<ActivityBlock> read_block(const Statement& row, const Columns& columns) {
  ActivityBlock block;
  auto text = [&](const char* name) -> Result<std::string> {
    VSP_ASSIGN_OR_RETURN(int i, columns.find(name));
    return text_column(row, i);
  };
  auto optional_text = [&](const char* name) -> Result<std::optional<std::string>> {
    VSP_ASSIGN_OR_RETURN(int i, columns.find(name));
    return optional_text_column(row, i);
  };
  auto integer = [&](const char* name) -> Result<int64_t> {
    VSP_ASSIGN_OR_RETURN(int i, columns.find(name));
    return integer_column(row, i);
  };

  VSP_ASSIGN_OR_RETURN(std::optional<std::string> metadata_text, optional_text("metadata_json"));
  if (metadata_text) {
    json parsed = json::parse(*metadata_text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_discarded()) block.metadata = std::move(parsed);
  }
  const bool metadata_is_object = block.metadata && block.metadata->is_object();
  if (metadata_is_object) lift_interaction_members(*block.metadata, block);

  VSP_ASSIGN_OR_RETURN(block.local_block_id, text("local_block_id"));
  VSP_ASSIGN_OR_RETURN(block.started_at_ms, integer("started_at_ms"));
  VSP_ASSIGN_OR_RETURN(block.ended_at_ms, integer("ended_at_ms"));
  {
    VSP_ASSIGN_OR_RETURN(int i, columns.find("duration_minutes"));
    VSP_ASSIGN_OR_RETURN(block.duration_minutes, whole_minutes_column(row, i));
  }
  VSP_ASSIGN_OR_RETURN(block.source_type, text("source_type"));
  VSP_ASSIGN_OR_RETURN(block.app_name, optional_text("app_name"));
  VSP_ASSIGN_OR_RETURN(block.domain, optional_text("domain"));
  VSP_ASSIGN_OR_RETURN(block.title, optional_text("title"));
  VSP_ASSIGN_OR_RETURN(block.icon_url, optional_text("icon_url"));
  VSP_ASSIGN_OR_RETURN(block.capture_level, text("capture_level"));
  VSP_ASSIGN_OR_RETURN(block.idle_seconds, integer("idle_seconds"));
  VSP_ASSIGN_OR_RETURN(block.switch_count, integer("switch_count"));
  VSP_ASSIGN_OR_RETURN(block.sample_count, integer("sample_count"));
  VSP_ASSIGN_OR_RETURN(block.target_category, optional_text("target_category"));
  VSP_ASSIGN_OR_RETURN(block.target_project_id, optional_text("target_project_id"));
  VSP_ASSIGN_OR_RETURN(block.local_classification, optional_text("local_classification"));
  {
    VSP_ASSIGN_OR_RETURN(int i, columns.find("synced_at_ms"));
    VSP_ASSIGN_OR_RETURN(std::optional<int64_t> synced_at, optional_integer_column(row, i));
    block.synced = synced_at.has_value();
  }
  VSP_ASSIGN_OR_RETURN(int64_t is_private, integer("is_private"));
  block.is_private = is_private == 1;

  if (metadata_is_object) lift_resolver_members(*block.metadata, block);

  // Older databases may lack these two columns; any trouble reading them means none.
  if (auto overlay = optional_text("meeting_overlay_json"); overlay.ok()) {
    block.meeting_overlay_json = std::move(overlay).value();
  }
  if (auto workflow = optional_text("workflow_class"); workflow.ok()) {
    block.workflow_class = std::move(workflow).value();
  }
  return block;
}

template <typename Json>
Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

template <typename Json>
Json value_or_null(const std::optional<json>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::string block_text(const ActivityBlock& b) {
  std::string context = "null", meta = "null", visible = "null";
  if (b.resolved_context) {
    context.clear();
    write_resolved_context(*b.resolved_context, context);
  }
  if (b.resolution_meta) {
    meta.clear();
    write_resolution_meta(*b.resolution_meta, meta);
  }
  if (b.visible_contexts) {
    visible.clear();
    write_visible_contexts(*b.visible_contexts, visible);
  }
  JsonObjectWriter writer;
  writer.add("localBlockId", b.local_block_id)
      .add("startedAtMs", b.started_at_ms)
      .add("endedAtMs", b.ended_at_ms)
      .add("durationMinutes", b.duration_minutes)
      .add("sourceType", b.source_type)
      .add("appName", text_or_null<ordered_json>(b.app_name))
      .add("domain", text_or_null<ordered_json>(b.domain))
      .add("title", text_or_null<ordered_json>(b.title))
      .add("iconUrl", text_or_null<ordered_json>(b.icon_url))
      .add("captureLevel", b.capture_level)
      .add("idleSeconds", b.idle_seconds)
      .add("switchCount", b.switch_count)
      .add("sampleCount", b.sample_count)
      .add("targetCategory", text_or_null<ordered_json>(b.target_category))
      .add("targetProjectId", text_or_null<ordered_json>(b.target_project_id))
      .add("localClassification", text_or_null<ordered_json>(b.local_classification))
      .add("synced", b.synced)
      .add("isPrivate", b.is_private)
      .add_raw("metadata", b.metadata ? json_text(*b.metadata) : "null")
      .add("interactionShape", text_or_null<ordered_json>(b.interaction_shape))
      .add("interactionMode", text_or_null<ordered_json>(b.interaction_mode))
      .add("interactionConfidence", b.interaction_confidence
                                        ? ordered_json(*b.interaction_confidence)
                                        : ordered_json(nullptr))
      .add("interactionSource", text_or_null<ordered_json>(b.interaction_source))
      .add_raw("interactionEvidence",
               b.interaction_evidence ? json_text(*b.interaction_evidence) : "null")
      .add("surfaceKind", text_or_null<ordered_json>(b.surface_kind))
      .add_raw("resolvedContext", context)
      .add_raw("resolutionMeta", meta)
      .add_raw("visibleContexts", visible);
  if (b.meeting_overlay_json) writer.add("meetingOverlayJson", *b.meeting_overlay_json);
  if (b.workflow_class) writer.add("workflowClass", *b.workflow_class);
  return writer.text();
}

json block_value(const ActivityBlock& b) {
  json o = json::object();
  o["localBlockId"] = b.local_block_id;
  o["startedAtMs"] = b.started_at_ms;
  o["endedAtMs"] = b.ended_at_ms;
  o["durationMinutes"] = b.duration_minutes;
  o["sourceType"] = b.source_type;
  o["appName"] = text_or_null<json>(b.app_name);
  o["domain"] = text_or_null<json>(b.domain);
  o["title"] = text_or_null<json>(b.title);
  o["iconUrl"] = text_or_null<json>(b.icon_url);
  o["captureLevel"] = b.capture_level;
  o["idleSeconds"] = b.idle_seconds;
  o["switchCount"] = b.switch_count;
  o["sampleCount"] = b.sample_count;
  o["targetCategory"] = text_or_null<json>(b.target_category);
  o["targetProjectId"] = text_or_null<json>(b.target_project_id);
  o["localClassification"] = text_or_null<json>(b.local_classification);
  o["synced"] = b.synced;
  o["isPrivate"] = b.is_private;
  o["metadata"] = value_or_null<json>(b.metadata);
  o["interactionShape"] = text_or_null<json>(b.interaction_shape);
  o["interactionMode"] = text_or_null<json>(b.interaction_mode);
  o["interactionConfidence"] =
      b.interaction_confidence ? json(*b.interaction_confidence) : json(nullptr);
  o["interactionSource"] = text_or_null<json>(b.interaction_source);
  o["interactionEvidence"] = value_or_null<json>(b.interaction_evidence);
  o["surfaceKind"] = text_or_null<json>(b.surface_kind);
  o["resolvedContext"] =
      b.resolved_context ? resolved_context_to_json(*b.resolved_context) : json(nullptr);
  o["resolutionMeta"] =
      b.resolution_meta ? resolution_meta_to_json(*b.resolution_meta) : json(nullptr);
  o["visibleContexts"] =
      b.visible_contexts ? visible_contexts_to_json(*b.visible_contexts) : json(nullptr);
  if (b.meeting_overlay_json) o["meetingOverlayJson"] = *b.meeting_overlay_json;
  if (b.workflow_class) o["workflowClass"] = *b.workflow_class;
  return o;
}

}  // namespace

Result<ActivityBlock> activity_block_from_row(const Statement& row) {
  return read_block(row, Columns(row));
}

void lift_metadata_members(ActivityBlock& block) {
  if (!block.metadata || !block.metadata->is_object()) return;
  lift_interaction_members(*block.metadata, block);
  lift_resolver_members(*block.metadata, block);
}

void for_each_activity_block(Statement& stmt, std::string_view step,
                             const std::function<bool(ActivityBlock&&)>& accept) {
  std::optional<Columns> columns;
  for (;;) {
    auto stepped = stmt.step();
    if (!stepped.ok()) {
      std::fprintf(stderr, "[activity-blocks] %.*s: step failed, list ends early: %s\n",
                   static_cast<int>(step.size()), step.data(), stepped.error().c_str());
      return;
    }
    if (!*stepped) return;
    if (!columns) columns.emplace(stmt);
    auto block = read_block(stmt, *columns);
    if (block.ok() && !accept(std::move(block).value())) return;
  }
}

std::vector<ActivityBlock> collect_activity_blocks(Statement& stmt, std::string_view step) {
  std::vector<ActivityBlock> blocks;
  for_each_activity_block(stmt, step, [&](ActivityBlock&& block) {
    blocks.push_back(std::move(block));
    return true;
  });
  return blocks;
}

void serialize_activity_block(const std::vector<ActivityBlock>& blocks, std::string& out) {
  out += '[';
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out += ',';
    out += block_text(blocks[i]);
  }
  out += ']';
}

std::string serialize_activity_block(const std::vector<ActivityBlock>& blocks) {
  std::string out;
  serialize_activity_block(blocks, out);
  return out;
}

Result<json> activity_blocks_to_json(const std::vector<ActivityBlock>& blocks) {
  json list = json::array();
  for (const ActivityBlock& block : blocks) list.push_back(block_value(block));
  return list;
}

}  // namespace vesperly
