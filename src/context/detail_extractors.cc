#include "context/detail_extractors.h"

#include <algorithm>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "context/text_fold.h"
#include "context/window_title.h"
#include "base/unicode_lower.h"
#include "base/utf8.h"

namespace vesperly {
namespace {

using Words = std::initializer_list<std::string_view>;

bool some_role_contains(const SnapshotView& view, Words words) {
  const std::vector<std::string>& roles = view.roles_lower();
  return std::any_of(roles.begin(), roles.end(),
                     [&](const std::string& r) { return contains_any(r, words); });
}

void append_joined(std::string& text, const std::vector<std::string>& list) {
  for (const std::string& entry : list) {
    text += ' ';
    text += entry;
  }
}

// A context member or a detected project, as the workspace a detail belongs to.
struct Workspace {
  std::string kind;
  std::string name;
  std::optional<std::string> path;
};

std::optional<Workspace> container_workspace(const ResolvedContext& context) {
  if (!context.container || !context.container->name) return std::nullopt;
  return Workspace{context.container->kind.value_or("workspace"), *context.container->name,
                   context.container->path};
}

std::optional<Workspace> project_workspace(const SnapshotView& view,
                                          const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  auto project = project_context_or_folder(view, *path);
  if (!project) return std::nullopt;
  return Workspace{project->kind, project->name, project->path};
}

std::optional<ProjectContext> project_or_folder(const std::optional<ProjectContext>& project,
                                                std::string_view path) {
  if (project) return project;
  auto name = last_path_component(path);
  if (!name) return std::nullopt;
  return ProjectContext{"workspace", *name, std::string(path)};
}

std::optional<std::string> key_of(const std::optional<ResolvedStructuredField>& field) {
  return field ? field->key : std::nullopt;
}

}  // namespace

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (std::string_view word = next_word(text, at); !word.empty(); word = next_word(text, at)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  return equals_ignore_ascii_case(collapse_whitespace(a), collapse_whitespace(b));
}

std::optional<ResolvedStructuredField> structured_field_from_parts(
    std::string_view kind, const std::optional<std::string>& name,
    const std::optional<std::string>& path, float confidence) {
  if (!name && !path) return std::nullopt;
  ResolvedStructuredField field;
  field.kind = std::string(kind);
  field.name = name;
  field.path = path;
  field.key = path ? *path
                   : std::string(kind) + "::" + unicode_lower(collapse_whitespace(*name));
  field.confidence = confidence;
  return field;
}

std::optional<std::string> metadata_text(const nlohmann::json& metadata, std::string_view key) {
  if (!metadata.is_object()) return std::nullopt;
  auto it = metadata.find(key);
  if (it == metadata.end() || !it->is_string()) return std::nullopt;
  std::string text = collapse_whitespace(it->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<ProjectContext> project_context_or_folder(std::string_view path) {
  return project_or_folder(detect_project_context(path), path);
}

std::optional<ProjectContext> project_context_or_folder(const SnapshotView& view,
                                                        std::string_view path) {
  return project_or_folder(view.project(path), path);
}

std::optional<std::string> path_display_name(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!leaf.empty() && leaf != "." && leaf != "..") {
    const size_t dot = leaf.rfind('.');
    const std::string_view stem = dot == std::string_view::npos || dot == 0
                                      ? leaf
                                      : leaf.substr(0, dot);
    std::string name = collapse_whitespace(utf8_sanitize(stem));
    if (!name.empty()) return name;
  }
  return last_path_component(path);
}

// --- DesignDetailExtractor ----------------------------------------------------------------------

bool DesignDetailExtractor::applies(const DetailInput& input) const {
  const SnapshotView& view = input.snapshot;
  const RawAppSnapshot& s = view.raw();
  if (some_role_contains(view, {"canvas", "svg"})) return true;
  // The words hold no space, so the view's text (more spaces where a piece is empty) finds the
  // same ones.
  const std::string& text = view.design_text();
  int words = 0;
  for (std::string_view w : {"layers", "frame", "artboard", "prototype", "component", "assets"}) {
    if (contains(text, w)) ++words;
  }
  if (words >= 2) return true;
  return s.url && contains_any(*s.url, {"/file/", "/design/", "/board/", "/view/", "/proto/"});
}

std::optional<ActiveDetail> DesignDetailExtractor::describe(const DetailInput& input,
                                                            const ResolvedContext& context) const {
  const SnapshotView& view = input.snapshot;
  const RawAppSnapshot& s = view.raw();
  const std::vector<std::string>& segments = view.title_segments();
  std::optional<std::string> file;
  if (s.document_path) file = path_display_name(*s.document_path);
  if (!file && !segments.empty()) file = segments.back();
  if (!file && context.artifact) file = context.artifact->name;
  if (!file) return std::nullopt;

  std::optional<std::string> frame;
  for (const std::string& segment : segments) {
    if (!same_text_ignoring_case(segment, *file)) {
      frame = segment;
      break;
    }
  }
  std::optional<Workspace> workspace = project_workspace(view, s.document_path);
  if (!workspace) workspace = container_workspace(context);

  ActiveDetail d;
  d.extractor_id = "figma";
  d.artifact = structured_field_from_parts("figma_file", file, s.document_path, 0.95f);
  if (frame) d.focus = structured_field_from_parts("design_frame", frame, std::nullopt, 0.83f);
  if (workspace) {
    d.container = structured_field_from_parts(workspace->kind, workspace->name, workspace->path,
                                              0.78f);
    d.app_workspace = workspace->name;
    d.workspace_hint = workspace->name;
  }
  d.detail_type = frame ? "design_frame" : "figma_file";
  d.active_detail = frame ? frame : file;
  d.context_title = file;
  d.anchor_type = "artifact";
  d.anchor_name = file;
  d.anchor_key = key_of(d.artifact);
  d.activity = ResolvedActivityField{ActivityKind::kDesigning, 0.86f};
  d.confidence = 0.93f;
  return d;
}

// --- AssistantDetailExtractor -------------------------------------------------------------------

bool AssistantDetailExtractor::applies(const DetailInput& input) const {
  const SnapshotView& view = input.snapshot;
  const RawAppSnapshot& s = view.raw();
  if (!s.cwd && !s.document_path) return false;
  std::string text = s.window_title.value_or("");
  append_joined(text, s.accessibility.visible_labels);
  append_joined(text, s.accessibility.headings);
  text = unicode_lower(text);
  if (contains_any(text, {"chat", "conversation", "model", "assistant"})) return true;
  return s.app_family == AppFamily::kElectron;
}

std::optional<ActiveDetail> AssistantDetailExtractor::describe(
    const DetailInput& input, const ResolvedContext& context) const {
  const SnapshotView& view = input.snapshot;
  const RawAppSnapshot& s = view.raw();
  std::optional<Workspace> project = project_workspace(view, s.cwd);
  if (!project) project = project_workspace(view, s.document_path);
  if (!project) project = container_workspace(context);

  std::optional<std::string> task;
  for (const std::string& segment : view.title_segments()) {
    if (project && same_text_ignoring_case(segment, project->name)) continue;
    if (same_text_ignoring_case(segment, s.app_name)) continue;
    task = segment;
    break;
  }
  std::optional<std::string> file;
  if (s.document_path) file = path_display_name(*s.document_path);
  const std::optional<std::string> item = file ? file : task;

  ActiveDetail d;
  d.extractor_id = "ai_terminal";
  if (item) {
    const std::string lower = unicode_lower(*item);
    bool code_file = file.has_value();
    for (std::string_view ext : {".ts", ".tsx", ".js", ".jsx", ".rs", ".py", ".md", ".yml",
                                 ".yaml", ".go", ".json", ".toml", ".swift"}) {
      if (lower.ends_with(ext)) code_file = true;
    }
    d.detail_type = code_file ? "repo_file" : "repo_task";
    d.artifact = structured_field_from_parts(code_file ? "file" : "task", item, s.document_path,
                                             0.89f);
    d.active_detail = item;
    d.context_title = item;
    d.anchor_type = "artifact";
    d.anchor_name = item;
    d.confidence = 0.90f;
  } else {
    d.detail_type = "terminal_session";
    d.artifact = structured_field_from_parts("terminal_session", std::nullopt, s.document_path,
                                             0.66f);
    if (project) d.active_detail = project->name;
    d.context_title = project ? project->name : s.app_name;
    d.anchor_type = "workspace";
    if (project) d.anchor_name = project->name;
    d.confidence = 0.72f;
  }
  if (project) {
    d.container = structured_field_from_parts(project->kind, project->name, project->path, 0.87f);
    d.app_workspace = project->name;
    d.workspace_hint = project->name;
  }
  d.anchor_key = key_of(d.artifact);
  if (!d.anchor_key) d.anchor_key = key_of(d.container);
  d.activity = ResolvedActivityField{ActivityKind::kCoding, 0.84f};
  return d;
}

// --- MediaDetailExtractor -----------------------------------------------------------------------

bool MediaDetailExtractor::applies(const DetailInput& input) const {
  if (metadata_text(input.metadata, "mediaTitle") || metadata_text(input.metadata, "mediaArtist")) {
    return true;
  }
  return some_role_contains(input.snapshot, {"slider"});
}

std::optional<ActiveDetail> MediaDetailExtractor::describe(const DetailInput& input,
                                                           const ResolvedContext&) const {
  std::optional<std::string> track = metadata_text(input.metadata, "mediaTitle");
  if (!track) {
    const std::vector<std::string>& segments = input.snapshot.title_segments();
    if (!segments.empty()) track = segments.front();
  }
  if (!track) return std::nullopt;
  const std::optional<std::string> artist = metadata_text(input.metadata, "mediaArtist");
  const std::optional<std::string> album = metadata_text(input.metadata, "mediaAlbum");
  const std::optional<std::string> collection = album ? album : artist;

  ActiveDetail d;
  d.extractor_id = "spotify";
  d.artifact = structured_field_from_parts("music_track", track, std::nullopt, 0.94f);
  if (collection) d.container = structured_field_from_parts("playlist", collection, std::nullopt, 0.72f);
  if (artist) d.focus = structured_field_from_parts("artist", artist, std::nullopt, 0.74f);
  d.detail_type = "music_track";
  d.active_detail = artist ? artist : album ? album : track;
  d.context_title = track;
  d.app_workspace = collection;
  d.workspace_hint = collection;
  d.anchor_type = "artifact";
  d.anchor_name = track;
  d.anchor_key = key_of(d.artifact);
  d.activity = ResolvedActivityField{ActivityKind::kListening, 0.90f};
  d.confidence = 0.88f;
  return d;
}

const std::vector<std::unique_ptr<DetailExtractor>>& detail_extractors() {
  static const std::vector<std::unique_ptr<DetailExtractor>> list = [] {
    std::vector<std::unique_ptr<DetailExtractor>> out;
    out.push_back(std::make_unique<DesignDetailExtractor>());
    out.push_back(std::make_unique<AssistantDetailExtractor>());
    out.push_back(std::make_unique<MediaDetailExtractor>());
    return out;
  }();
  return list;
}

}  // namespace vesperly
