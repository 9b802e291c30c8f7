// The resolution of one window through a ResolutionSink (see window_resolution.h). Where the
// outcome goes is the sinks' own units: context_resolution_tree.cc, context_resolution_text.cc,
// context_resolution_flat.cc.
#include "context/window_resolution.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/stable_hash.h"
#include "base/unicode_lower.h"
#include "context/context_resolution.h"
#include "context/detail_extractors.h"
#include "context/resolver_pipeline.h"
#include "metadata/vocabulary.h"
#include "rules/workflow_classification.h"

namespace vesperly {
namespace {

// What a private snapshot may keep once stored: who the application is and how deep the capture
// was asked to look, never what its window showed.
RawAppSnapshot without_private_texts(const RawAppSnapshot& snapshot) {
  RawAppSnapshot kept = snapshot;
  kept.window_title.reset();
  kept.url.reset();
  kept.document_path.reset();
  kept.cwd.reset();
  kept.accessibility = AccessibilitySnapshot{};
  kept.focused_element.reset();
  return kept;
}

bool is_workspace_kind(const std::optional<std::string>& kind) {
  if (!kind) return false;
  for (std::string_view k : {"repo", "team", "board", "project", "workspace"}) {
    if (*kind == k) return true;
  }
  return false;
}

template <typename Field>
std::optional<std::string> name_of(const std::optional<Field>& f) {
  return f ? f->name : std::nullopt;
}
template <typename Field>
std::optional<std::string> kind_of(const std::optional<Field>& f) {
  return f ? f->kind : std::nullopt;
}

std::optional<std::string> first_of(std::initializer_list<std::optional<std::string>> texts) {
  for (const auto& text : texts) {
    if (text) return text;
  }
  return std::nullopt;
}

void merge_detail(ResolvedContext& c, const ActiveDetail& d) {
  c.container = keep_stronger_field(c.container, d.container);
  c.artifact = keep_stronger_field(c.artifact, d.artifact);
  c.focus = keep_stronger_field(c.focus, d.focus);
  if (d.activity && !(c.activity && c.activity->confidence > d.activity->confidence)) {
    c.activity = d.activity;
  }
  if (d.anchor_name) {
    c.identity_anchor = ResolvedIdentityField{
        d.anchor_type.value_or("artifact"), d.anchor_name,
        d.anchor_key ? *d.anchor_key : unicode_lower(collapse_whitespace(*d.anchor_name)),
        d.confidence};
  }
  if (!c.artifact_identity) c.artifact_identity = identity_from_field("artifact", c.artifact);
  if (!c.workspace_identity) c.workspace_identity = identity_from_field("workspace", c.container);
  if (!c.identity_anchor) {
    c.identity_anchor = c.artifact_identity ? c.artifact_identity : c.workspace_identity;
  }
  // std::max would let a NaN on either side through; a confidence that is not a number loses.
  const float overall = c.source.overall_confidence;
  if (std::isnan(overall) || d.confidence > overall) c.source.overall_confidence = d.confidence;
  if (std::isnan(c.source.overall_confidence)) c.source.overall_confidence = overall;
}

void put_text(ResolutionSink& sink, ResolutionSink::Member m,
              const std::optional<std::string>& text) {
  if (text) sink.text(m, *text);
}

}  // namespace

ContextResolution resolve_into_sink(const RawAppSnapshot& snapshot, std::string_view source_type,
                                    ResolutionSink& metadata,
                                    std::optional<std::string>& title_slot,
                                    ProjectLookups* lookups) {
  using enum ResolutionSink::Member;
  const bool is_private = snapshot.privacy_mode;
  std::optional<ProjectLookups> own_lookups;
  if (lookups == nullptr) lookups = &own_lookups.emplace();
  const SnapshotView view(snapshot, *lookups);
  ResolverOutput output = run_resolver(view);
  ResolvedContext context = std::move(output.context);
  if (is_private) {
    // The window's own texts stay out of everything stored for a private sample.
    context.raw.window_title.reset();
    context.raw.url.reset();
  }

  // A private sample gets no detail: every extractor reads the window's texts.
  std::optional<ActiveDetail> detail;
  if (source_type != "browser" && !is_private) {
    const DetailInput input{source_type, view, metadata.input()};
    for (const auto& extractor : detail_extractors()) {
      if (!extractor->applies(input)) continue;
      detail = extractor->describe(input, context);
      break;
    }
  }
  if (detail) {
    merge_detail(context, *detail);
    metadata.text(kExtractorId, detail->extractor_id);
    metadata.confidence(kExtractorConfidence, detail->confidence);
    put_text(metadata, kIdentityAnchorType, detail->anchor_type);
    put_text(metadata, kIdentityAnchorName, detail->anchor_name);
    put_text(metadata, kIdentityAnchorKey, detail->anchor_key);
  }

  if (is_private) {
    metadata.raw_context(without_private_texts(snapshot));
    metadata.facts(nullptr);
  } else {
    metadata.raw_context(snapshot);
    metadata.facts(&output.facts);
  }
  metadata.context(context);
  const std::string surface(surface_kind_name(context.surface.value));
  metadata.text(kSurfaceKind, surface);

  const auto artifact_name = name_of(context.artifact);
  const auto container_name = name_of(context.container);
  const auto focus_name = name_of(context.focus);
  const auto context_title =
      first_of({detail ? detail->context_title : std::nullopt, artifact_name, container_name,
                is_private ? std::nullopt : title_hint(snapshot)});
  if (context_title) {
    metadata.text(kContextTitle, *context_title);
    if (!title_slot) title_slot = context_title;
  }
  const auto active_detail = first_of(
      {detail ? detail->active_detail : std::nullopt, artifact_name, focus_name, context_title});
  put_text(metadata, kActiveDetail, active_detail);
  put_text(metadata, kDetailType,
           first_of({detail ? detail->detail_type : std::nullopt, kind_of(context.artifact),
                     kind_of(context.focus)}));
  if (context.activity && context.activity->kind) {
    metadata.text(kActivityKind, std::string(activity_kind_name(*context.activity->kind)));
  }
  metadata.confidence(kSemanticConfidence, context.source.overall_confidence);

  std::optional<std::string> workspace;
  if (detail && detail->app_workspace) {
    workspace = detail->app_workspace;
  } else if (container_name && is_workspace_kind(kind_of(context.container))) {
    workspace = container_name;
  }
  // Only the caller's own hint is looked for: nothing above writes one.
  const bool had_hint = metadata.has(kWorkspaceHint);
  if (workspace) {
    metadata.text(kAppWorkspace, *workspace);
    if (!had_hint) metadata.text(kWorkspaceHint, *workspace);
  } else if (!had_hint) {
    put_text(metadata, kWorkspaceHint,
             first_of({detail ? detail->workspace_hint : std::nullopt, container_name}));
  }

  std::optional<std::string> thread = name_of(context.thread);
  if (!thread && kind_of(context.focus) == "thread") thread = focus_name;
  if (!thread) {
    const auto kind = kind_of(context.artifact);
    if (kind == "conversation" || kind == "channel") thread = artifact_name;
  }
  put_text(metadata, kThreadName, thread);

  if (context.identity_anchor) {
    put_text(metadata, kIdentityAnchorType, context.identity_anchor->kind);
    put_text(metadata, kIdentityAnchorName, context.identity_anchor->name);
    put_text(metadata, kIdentityAnchorKey, context.identity_anchor->key);
    metadata.confidence(kIdentityScore, context.identity_anchor->confidence);
  }

  const auto series_name = name_of(context.meeting_series);
  put_text(metadata, kMeetingSeriesName, series_name);
  const auto series_key = context.meeting_series ? context.meeting_series->key : std::nullopt;
  const bool is_meeting =
      source_type == "meeting" || kind_of(context.artifact) == "meeting" ||
      (context.activity && context.activity->kind == ActivityKind::kPresenting) ||
      is_meeting_app(snapshot.app_name);
  if (series_key) {
    metadata.text(kMeetingSeriesKey, *series_key);
  } else if (is_meeting) {
    const std::string name =
        first_of({series_name, context_title, active_detail,
                  is_private ? std::nullopt : snapshot.window_title})
            .value_or(snapshot.app_name);
    metadata.text(kMeetingSeriesKey,
                  stable_hash_hex("meeting::" + snapshot.app_name + "::" + name));
  }
  metadata.finish();

  ContextResolution resolution;
  resolution.surface_kind = surface;
  resolution.meta = context.source;
  resolution.context = std::move(context);
  return resolution;
}


}  // namespace vesperly
