// The strict readers of the resolver's records (resolved context and provenance, object or array
// form), in a unit of their own: the writers' unit then compiles none of the record reading.
#include "metadata/resolved_context.h"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "metadata/record_fields.h"

namespace vesperly {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 13> kContextMembers = {"app",
                                                              "surface",
                                                              "container",
                                                              "artifact",
                                                              "focus",
                                                              "thread",
                                                              "meetingSeries",
                                                              "artifactIdentity",
                                                              "workspaceIdentity",
                                                              "identityAnchor",
                                                              "activity",
                                                              "raw",
                                                              "source"};
constexpr std::array<std::string_view, 3> kAppMembers = {"name", "process", "bundleId"};
constexpr std::array<std::string_view, 2> kSurfaceMembers = {"value", "confidence"};
constexpr std::array<std::string_view, 5> kStructuredMembers = {"kind", "name", "path", "key",
                                                                "confidence"};
constexpr std::array<std::string_view, 4> kIdentityMembers = {"kind", "name", "key", "confidence"};
constexpr std::array<std::string_view, 2> kActivityMembers = {"kind", "confidence"};
constexpr std::array<std::string_view, 3> kRawMembers = {"windowTitle", "url", "domain"};
constexpr std::array<std::string_view, 2> kMetaMembers = {"strategies", "overallConfidence"};

Result<ResolvedApp> read_app(const json& value) {
  VSP_ASSIGN_OR_RETURN(RecordFields f, RecordFields::open(value, kAppMembers, "app"));
  ResolvedApp app;
  VSP_ASSIGN_OR_RETURN(app.name, f.text(0));
  VSP_ASSIGN_OR_RETURN(app.process, f.optional_text(1));
  VSP_ASSIGN_OR_RETURN(app.bundle_id, f.optional_text(2));
  return app;
}

Result<ResolvedField> read_surface(const json& value) {
  VSP_ASSIGN_OR_RETURN(RecordFields f, RecordFields::open(value, kSurfaceMembers, "surface"));
  ResolvedField surface;
  VSP_ASSIGN_OR_RETURN(surface.value, f.enumeration<SurfaceKind>(0));
  VSP_ASSIGN_OR_RETURN(surface.confidence, f.float32(1));
  return surface;
}

Result<ResolvedStructuredField> read_structured(const json& value, std::string_view what) {
  VSP_ASSIGN_OR_RETURN(RecordFields f, RecordFields::open(value, kStructuredMembers, what));
  ResolvedStructuredField field;
  VSP_ASSIGN_OR_RETURN(field.kind, f.optional_text(0));
  VSP_ASSIGN_OR_RETURN(field.name, f.optional_text(1));
  VSP_ASSIGN_OR_RETURN(field.path, f.optional_text(2));
  VSP_ASSIGN_OR_RETURN(field.key, f.optional_text(3));
  VSP_ASSIGN_OR_RETURN(field.confidence, f.float32(4));
  return field;
}

Result<ResolvedIdentityField> read_identity(const json& value, std::string_view what) {
  VSP_ASSIGN_OR_RETURN(RecordFields f, RecordFields::open(value, kIdentityMembers, what));
  ResolvedIdentityField field;
  VSP_ASSIGN_OR_RETURN(field.kind, f.optional_text(0));
  VSP_ASSIGN_OR_RETURN(field.name, f.optional_text(1));
  VSP_ASSIGN_OR_RETURN(field.key, f.optional_text(2));
  VSP_ASSIGN_OR_RETURN(field.confidence, f.float32(3));
  return field;
}

Result<ResolvedActivityField> read_activity(const json& value) {
  VSP_ASSIGN_OR_RETURN(RecordFields f, RecordFields::open(value, kActivityMembers, "activity"));
  ResolvedActivityField field;
  VSP_ASSIGN_OR_RETURN(field.kind, f.optional_enumeration<ActivityKind>(0));
  VSP_ASSIGN_OR_RETURN(field.confidence, f.float32(1));
  return field;
}

Result<RawContextEcho> read_raw(const json& value) {
  VSP_ASSIGN_OR_RETURN(RecordFields f, RecordFields::open(value, kRawMembers, "raw"));
  RawContextEcho raw;
  VSP_ASSIGN_OR_RETURN(raw.window_title, f.optional_text(0));
  VSP_ASSIGN_OR_RETURN(raw.url, f.optional_text(1));
  VSP_ASSIGN_OR_RETURN(raw.domain, f.optional_text(2));
  return raw;
}

// An optional sub-record: absent when missing or null, else read by `read`.
template <typename Field, typename Reader>
Status read_optional(const RecordFields& f, size_t index, std::optional<Field>& out, Reader read) {
  const json* value = f.get(index);
  if (value == nullptr || value->is_null()) return Ok();
  if (!value->is_object() && !value->is_array()) return f.wrong(index, "must be an object");
  VSP_ASSIGN_OR_RETURN(Field field, read(*value));
  out = std::move(field);
  return Ok();
}

}  // namespace

Result<ResolutionMeta> read_resolution_meta(const json& value) {
  VSP_ASSIGN_OR_RETURN(RecordFields f, RecordFields::open(value, kMetaMembers, "source"));
  ResolutionMeta meta;
  VSP_ASSIGN_OR_RETURN(const json* strategies, f.required(0));
  VSP_ASSIGN_OR_RETURN(meta.strategies, read_strategy_list(*strategies));
  VSP_ASSIGN_OR_RETURN(meta.overall_confidence, f.float32(1));
  return meta;
}

Result<ResolvedContext> read_resolved_context(const json& value) {
  VSP_ASSIGN_OR_RETURN(RecordFields f,
                       RecordFields::open(value, kContextMembers, "resolvedContext"));
  ResolvedContext c;
  VSP_ASSIGN_OR_RETURN(const json* app, f.required(0));
  VSP_ASSIGN_OR_RETURN(c.app, read_app(*app));
  VSP_ASSIGN_OR_RETURN(const json* surface, f.required(1));
  VSP_ASSIGN_OR_RETURN(c.surface, read_surface(*surface));
  const auto structured = [](std::string_view what) {
    return [what](const json& v) { return read_structured(v, what); };
  };
  const auto identity = [](std::string_view what) {
    return [what](const json& v) { return read_identity(v, what); };
  };
  VSP_RETURN_IF_ERROR(read_optional(f, 2, c.container, structured("container")));
  VSP_RETURN_IF_ERROR(read_optional(f, 3, c.artifact, structured("artifact")));
  VSP_RETURN_IF_ERROR(read_optional(f, 4, c.focus, structured("focus")));
  VSP_RETURN_IF_ERROR(read_optional(f, 5, c.thread, structured("thread")));
  VSP_RETURN_IF_ERROR(read_optional(f, 6, c.meeting_series, identity("meetingSeries")));
  VSP_RETURN_IF_ERROR(read_optional(f, 7, c.artifact_identity, identity("artifactIdentity")));
  VSP_RETURN_IF_ERROR(read_optional(f, 8, c.workspace_identity, identity("workspaceIdentity")));
  VSP_RETURN_IF_ERROR(read_optional(f, 9, c.identity_anchor, identity("identityAnchor")));
  VSP_RETURN_IF_ERROR(read_optional(f, 10, c.activity, &read_activity));
  VSP_ASSIGN_OR_RETURN(const json* raw, f.required(11));
  VSP_ASSIGN_OR_RETURN(c.raw, read_raw(*raw));
  VSP_ASSIGN_OR_RETURN(const json* source, f.required(12));
  VSP_ASSIGN_OR_RETURN(c.source, read_resolution_meta(*source));
  return c;
}

}  // namespace vesperly
