#include "metadata/resolved_context.h"

#include "base/json_text.h"
#include "metadata/json_members.h"

namespace vesperly {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// --- value form ---------------------------------------------------------------------------------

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

// --- text of the value form -------------------------------------------------------------------

void structured_value_text(const std::optional<ResolvedStructuredField>& field, std::string& out,
                           JsonNumberMemo& numbers) {
  if (!field) {
    out += "null";
    return;
  }
  ValueTextWriter(out, numbers)
      .confidence("confidence", field->confidence)
      .text("key", field->key)
      .text("kind", field->kind)
      .text("name", field->name)
      .text("path", field->path)
      .close();
}

void identity_value_text(const std::optional<ResolvedIdentityField>& field, std::string& out,
                         JsonNumberMemo& numbers) {
  if (!field) {
    out += "null";
    return;
  }
  ValueTextWriter(out, numbers)
      .confidence("confidence", field->confidence)
      .text("key", field->key)
      .text("kind", field->kind)
      .text("name", field->name)
      .close();
}

void activity_value_text(const std::optional<ResolvedActivityField>& field, std::string& out,
                         JsonNumberMemo& numbers) {
  if (!field) {
    out += "null";
    return;
  }
  ValueTextWriter w(out, numbers);
  w.confidence("confidence", field->confidence);
  if (field->kind) {
    w.text("kind", activity_kind_name(*field->kind));
  } else {
    w.null("kind");
  }
  w.close();
}

// --- text form ----------------------------------------------------------------------------------

std::string structured_text(const std::optional<ResolvedStructuredField>& field) {
  if (!field) return "null";
  return JsonObjectWriter()
      .add("kind", field->kind)
      .add("name", field->name)
      .add("path", field->path)
      .add("key", field->key)
      .add_float("confidence", field->confidence)
      .text();
}

std::string identity_text(const std::optional<ResolvedIdentityField>& field) {
  if (!field) return "null";
  return JsonObjectWriter()
      .add("kind", field->kind)
      .add("name", field->name)
      .add("key", field->key)
      .add_float("confidence", field->confidence)
      .text();
}

std::string activity_text(const std::optional<ResolvedActivityField>& field) {
  if (!field) return "null";
  return JsonObjectWriter()
      .add("kind", field->kind ? ordered_json(std::string(activity_kind_name(*field->kind)))
                               : ordered_json(nullptr))
      .add_float("confidence", field->confidence)
      .text();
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

void append_resolution_meta_value(const ResolutionMeta& meta, std::string& out,
                                  JsonNumberMemo& numbers) {
  ValueTextWriter w(out, numbers);
  w.confidence("overallConfidence", meta.overall_confidence).name("strategies");
  out += '[';
  for (size_t i = 0; i < meta.strategies.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(strategy_name(meta.strategies[i]), out);
  }
  out += ']';
  w.close();
}

void append_resolved_context_value(const ResolvedContext& c, std::string& out,
                                   JsonNumberMemo& numbers) {
  ValueTextWriter w(out, numbers);
  activity_value_text(c.activity, w.name("activity").out(), numbers);
  w.name("app");
  ValueTextWriter(out, numbers)
      .text("bundleId", c.app.bundle_id)
      .text("name", c.app.name)
      .text("process", c.app.process)
      .close();
  structured_value_text(c.artifact, w.name("artifact").out(), numbers);
  identity_value_text(c.artifact_identity, w.name("artifactIdentity").out(), numbers);
  structured_value_text(c.container, w.name("container").out(), numbers);
  structured_value_text(c.focus, w.name("focus").out(), numbers);
  identity_value_text(c.identity_anchor, w.name("identityAnchor").out(), numbers);
  identity_value_text(c.meeting_series, w.name("meetingSeries").out(), numbers);
  w.name("raw");
  ValueTextWriter(out, numbers)
      .text("domain", c.raw.domain)
      .text("url", c.raw.url)
      .text("windowTitle", c.raw.window_title)
      .close();
  append_resolution_meta_value(c.source, w.name("source").out(), numbers);
  w.name("surface");
  ValueTextWriter(out, numbers)
      .confidence("confidence", c.surface.confidence)
      .text("value", surface_kind_name(c.surface.value))
      .close();
  structured_value_text(c.thread, w.name("thread").out(), numbers);
  identity_value_text(c.workspace_identity, w.name("workspaceIdentity").out(), numbers);
  w.close();
}

void write_resolution_meta(const ResolutionMeta& meta, std::string& out) {
  ordered_json strategies = ordered_json::array();
  for (ResolutionStrategy strategy : meta.strategies) {
    strategies.push_back(std::string(strategy_name(strategy)));
  }
  out += JsonObjectWriter()
             .add("strategies", strategies)
             .add_float("overallConfidence", meta.overall_confidence)
             .text();
}

void write_resolved_context(const ResolvedContext& c, std::string& out) {
  std::string source;
  write_resolution_meta(c.source, source);
  out += JsonObjectWriter()
             .add_raw("app", JsonObjectWriter()
                                 .add("name", c.app.name)
                                 .add("process", c.app.process)
                                 .add("bundleId", c.app.bundle_id)
                                 .text())
             .add_raw("surface", JsonObjectWriter()
                                     .add("value", std::string(surface_kind_name(c.surface.value)))
                                     .add_float("confidence", c.surface.confidence)
                                     .text())
             .add_raw("container", structured_text(c.container))
             .add_raw("artifact", structured_text(c.artifact))
             .add_raw("focus", structured_text(c.focus))
             .add_raw("thread", structured_text(c.thread))
             .add_raw("meetingSeries", identity_text(c.meeting_series))
             .add_raw("artifactIdentity", identity_text(c.artifact_identity))
             .add_raw("workspaceIdentity", identity_text(c.workspace_identity))
             .add_raw("identityAnchor", identity_text(c.identity_anchor))
             .add_raw("activity", activity_text(c.activity))
             .add_raw("raw", JsonObjectWriter()
                                 .add("windowTitle", c.raw.window_title)
                                 .add("url", c.raw.url)
                                 .add("domain", c.raw.domain)
                                 .text())
             .add_raw("source", source)
             .text();
}

}  // namespace vesperly
