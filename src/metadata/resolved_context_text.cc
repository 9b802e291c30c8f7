// ResolvedContext's texts: the value form's text streamed without building the tree, and the
// reply writers' text form. Apart from the tree builders so that neither the tree nor the JSON
// library's value code is compiled here.
#include "metadata/resolved_context.h"

#include <optional>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "metadata/value_text_writer.h"

namespace vesperly {
namespace {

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
      .add("kind", field->kind ? std::optional<std::string>(activity_kind_name(*field->kind))
                               : std::nullopt)
      .add_float("confidence", field->confidence)
      .text();
}

}  // namespace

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
  std::vector<std::string> strategies;
  strategies.reserve(meta.strategies.size());
  for (ResolutionStrategy strategy : meta.strategies) {
    strategies.emplace_back(strategy_name(strategy));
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
