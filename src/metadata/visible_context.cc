#include "metadata/visible_context.h"

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "metadata/json_members.h"

namespace vesperly {

nlohmann::json visible_context_summary_to_json(const VisibleContextSummary& s) {
  nlohmann::json object = nlohmann::json::object();
  object["sourceType"] = s.source_type;
  object["appName"] = text_or_null<nlohmann::json>(s.app_name);
  object["domain"] = text_or_null<nlohmann::json>(s.domain);
  object["title"] = text_or_null<nlohmann::json>(s.title);
  object["screenIndex"] = s.screen_index;
  object["screenName"] = text_or_null<nlohmann::json>(s.screen_name);
  object["isFrontmostWindow"] = s.is_frontmost_window;
  object["surfaceKind"] = text_or_null<nlohmann::json>(s.surface_kind);
  object["resolvedContext"] =
      s.resolved_context ? resolved_context_to_json(*s.resolved_context) : nlohmann::json(nullptr);
  return object;
}

nlohmann::json visible_contexts_to_json(const std::vector<VisibleContextSummary>& summaries) {
  nlohmann::json list = nlohmann::json::array();
  for (const VisibleContextSummary& summary : summaries) {
    list.push_back(visible_context_summary_to_json(summary));
  }
  return list;
}

void write_visible_contexts(const std::vector<VisibleContextSummary>& summaries, std::string& out) {
  using nlohmann::ordered_json;
  out += '[';
  for (size_t i = 0; i < summaries.size(); ++i) {
    const VisibleContextSummary& s = summaries[i];
    std::string context = "null";
    if (s.resolved_context) {
      context.clear();
      write_resolved_context(*s.resolved_context, context);
    }
    if (i > 0) out += ',';
    out += JsonObjectWriter()
               .add("sourceType", s.source_type)
               .add("appName", s.app_name)
               .add("domain", s.domain)
               .add("title", s.title)
               .add("screenIndex", s.screen_index)
               .add("screenName", s.screen_name)
               .add("isFrontmostWindow", s.is_frontmost_window)
               .add("surfaceKind", s.surface_kind)
               .add_raw("resolvedContext", context)
               .text();
  }
  out += ']';
}

}  // namespace vesperly
