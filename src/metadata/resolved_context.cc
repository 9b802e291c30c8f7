// ResolvedContext's value form, the tree placed into metadata and reply objects.
#include "metadata/resolved_context.h"

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "metadata/json_members.h"

namespace vesperly {
namespace {

using nlohmann::json;

json structured_value(const std::optional<ResolvedStructuredField>& field) {
  if (!field) return nullptr;
  return JsonMembers()
      .add("confidence", float_value(field->confidence))
      .add("key", text_or_null<json>(field->key))
      .add("kind", text_or_null<json>(field->kind))
      .add("name", text_or_null<json>(field->name))
      .add("path", text_or_null<json>(field->path))
      .take();
}

json identity_value(const std::optional<ResolvedIdentityField>& field) {
  if (!field) return nullptr;
  return JsonMembers()
      .add("confidence", float_value(field->confidence))
      .add("key", text_or_null<json>(field->key))
      .add("kind", text_or_null<json>(field->kind))
      .add("name", text_or_null<json>(field->name))
      .take();
}

json activity_value(const std::optional<ResolvedActivityField>& field) {
  if (!field) return nullptr;
  return JsonMembers()
      .add("confidence", float_value(field->confidence))
      .add("kind", field->kind ? json(std::string(activity_kind_name(*field->kind))) : json(nullptr))
      .take();
}

}  // namespace

ResolvedContext clone_resolved_context(const ResolvedContext& context) { return context; }

json resolution_meta_to_json(const ResolutionMeta& meta) {
  json strategies = json::array();
  auto& list = strategies.get_ref<json::array_t&>();
  list.reserve(meta.strategies.size());
  for (ResolutionStrategy strategy : meta.strategies) {
    list.emplace_back(std::string(strategy_name(strategy)));
  }
  return JsonMembers()
      .add("overallConfidence", float_value(meta.overall_confidence))
      .add("strategies", std::move(strategies))
      .take();
}

json resolved_context_to_json(const ResolvedContext& c) {
  return JsonMembers()
      .add("activity", activity_value(c.activity))
      .add("app", JsonMembers()
                      .add("bundleId", text_or_null<json>(c.app.bundle_id))
                      .add("name", c.app.name)
                      .add("process", text_or_null<json>(c.app.process))
                      .take())
      .add("artifact", structured_value(c.artifact))
      .add("artifactIdentity", identity_value(c.artifact_identity))
      .add("container", structured_value(c.container))
      .add("focus", structured_value(c.focus))
      .add("identityAnchor", identity_value(c.identity_anchor))
      .add("meetingSeries", identity_value(c.meeting_series))
      .add("raw", JsonMembers()
                      .add("domain", text_or_null<json>(c.raw.domain))
                      .add("url", text_or_null<json>(c.raw.url))
                      .add("windowTitle", text_or_null<json>(c.raw.window_title))
                      .take())
      .add("source", resolution_meta_to_json(c.source))
      .add("surface", JsonMembers()
                          .add("confidence", float_value(c.surface.confidence))
                          .add("value", std::string(surface_kind_name(c.surface.value)))
                          .take())
      .add("thread", structured_value(c.thread))
      .add("workspaceIdentity", identity_value(c.workspace_identity))
      .take();
}

}  // namespace vesperly
