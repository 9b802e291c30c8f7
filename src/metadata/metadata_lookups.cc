#include "metadata/metadata_lookups.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace vesperly {
namespace {

const nlohmann::json* member(const nlohmann::json* metadata, const char* key) {
  if (metadata == nullptr || !metadata->is_object()) return nullptr;
  auto it = metadata->find(key);
  return it == metadata->end() ? nullptr : &*it;
}

Error summary_error(const std::string& what) {
  return Error{"visible_context_summary: " + what};
}

Result<std::optional<std::string>> optional_text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return summary_error(std::string(key) + " is not a string");
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

Result<VisibleContextSummary> read_visible_context_summary(const nlohmann::json& value) {
  if (!value.is_object()) return summary_error("not an object");
  VisibleContextSummary s;
  auto source = value.find("sourceType");
  if (source == value.end() || !source->is_string()) {
    return summary_error("sourceType missing or not a string");
  }
  s.source_type = source->get<std::string>();
  VSP_ASSIGN_OR_RETURN(s.app_name, optional_text(value, "appName"));
  VSP_ASSIGN_OR_RETURN(s.domain, optional_text(value, "domain"));
  VSP_ASSIGN_OR_RETURN(s.title, optional_text(value, "title"));
  VSP_ASSIGN_OR_RETURN(s.screen_name, optional_text(value, "screenName"));
  VSP_ASSIGN_OR_RETURN(s.surface_kind, optional_text(value, "surfaceKind"));
  auto index = value.find("screenIndex");
  if (index == value.end()) return summary_error("screenIndex missing");
  // Whole numbers only: a value written as 1.0 is a float to the parser and fails here.
  if (index->is_number_integer()) {
    const bool fits = index->is_number_unsigned()
                          ? index->get<uint64_t>() <= std::numeric_limits<int32_t>::max()
                          : index->get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                index->get<int64_t>() <= std::numeric_limits<int32_t>::max();
    if (!fits) return summary_error("screenIndex out of range");
    s.screen_index = static_cast<int32_t>(index->get<int64_t>());
  } else {
    return summary_error("screenIndex is not a whole number");
  }
  auto front = value.find("isFrontmostWindow");
  if (front == value.end() || !front->is_boolean()) {
    return summary_error("isFrontmostWindow missing or not a boolean");
  }
  s.is_frontmost_window = front->get<bool>();
  auto context = value.find("resolvedContext");
  if (context != value.end() && !context->is_null()) {
    VSP_ASSIGN_OR_RETURN(s.resolved_context, read_resolved_context(*context));
  }
  return s;
}

std::optional<std::string> lookup_surface_kind(const nlohmann::json* metadata) {
  const nlohmann::json* value = member(metadata, "surfaceKind");
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<ResolutionMeta> lookup_resolution_meta(const nlohmann::json* metadata) {
  const nlohmann::json* value = member(metadata, "resolutionMeta");
  if (value == nullptr) return std::nullopt;
  auto meta = read_resolution_meta(*value);
  if (!meta.ok()) return std::nullopt;
  return std::move(meta).value();
}

std::optional<ResolvedContext> lookup_resolved_context(const nlohmann::json* metadata) {
  const nlohmann::json* value = member(metadata, "resolvedContext");
  if (value == nullptr) return std::nullopt;
  auto context = read_resolved_context(*value);
  if (!context.ok()) return std::nullopt;
  return std::move(context).value();
}

std::optional<std::vector<VisibleContextSummary>> lookup_visible_contexts(
    const nlohmann::json* metadata) {
  const nlohmann::json* value = member(metadata, "visibleContexts");
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<VisibleContextSummary> list;
  list.reserve(value->size());
  for (const nlohmann::json& element : *value) {
    auto summary = read_visible_context_summary(element);
    if (!summary.ok()) return std::nullopt;
    list.push_back(std::move(summary).value());
  }
  return list;
}

}  // namespace vesperly
