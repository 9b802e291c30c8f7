#include "capture/probes/workspace_facts.h"

#include <optional>

#include "base/utf8.h"
#include "context/project_paths.h"
#include "rules/workflow_classification.h"

namespace vesperly {
namespace {

// The process's own directory when usable, else the longest usable one of its descendants (the
// earlier on a tie): a terminal's own directory is often "/" while its shell sits in a project.
std::optional<std::string> working_directory(int64_t pid, PassProbes& probes) {
  if (const auto& own = probes.cwd(pid); own && usable_directory(*own)) return *own;
  std::optional<std::string> best;
  for (int64_t child : probes.descendants(pid)) {
    const auto& dir = probes.cwd(child);
    if (!dir || !usable_directory(*dir)) continue;
    if (!best || dir->size() > best->size()) best = *dir;
  }
  return best;
}

void add_document(WorkspacePart& workspace, PassProbes& probes) {
  const auto& document = probes.front_document();
  if (!document) return;
  if (auto project = find_project_root(*document, &probes.paths()); project && !workspace.hint) {
    workspace.hint = *project;
  }
  workspace.document_path = *document;
}

}  // namespace

bool usable_directory(std::string_view directory) {
  std::string_view t = trim_unicode_white_space(directory);
  return !t.empty() && t != "." && t != "/" && t != "\\";
}

void add_workspace_facts(WorkspacePart& workspace, const std::string& app_name, int64_t pid,
                         PassProbes& probes) {
  if (is_code_editor_app(app_name) || is_terminal_app(app_name)) {
    if (auto dir = working_directory(pid, probes)) {
      if (auto project = find_project_root(*dir, &probes.paths())) workspace.hint = *project;
      workspace.cwd = *dir;
    }
    add_document(workspace, probes);
  } else if (is_notes_app(app_name) || is_design_app(app_name)) {
    add_document(workspace, probes);
  }
}

}  // namespace vesperly
