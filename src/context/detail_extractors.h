// Detail extractors: for three kinds of work the resolver knows more than the assembled context
// says (a file or frame in a design tool, an assistant working on a repository or in a terminal
// session, a music track), and describes the detail the user is on, a title, a workspace, an
// identity anchor, candidate members, an activity and a confidence. The first extractor whose
// applies() holds is the only one asked to describe.
// Thread-safety: state-free singletons; safe from any thread. Only project_context_or_folder
// touches the file system (existence of project markers).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "context/project_paths.h"
#include "context/raw_app_snapshot.h"
#include "context/snapshot_view.h"
#include "metadata/resolved_context.h"

namespace vesperly {

struct DetailInput {
  std::string_view source_type;
  const SnapshotView& snapshot;
  const nlohmann::json& metadata;  // the sample's metadata object, read only
};

struct ActiveDetail {
  std::optional<std::string> active_detail;
  std::optional<std::string> detail_type;
  std::optional<std::string> app_workspace;
  std::optional<std::string> workspace_hint;
  std::optional<std::string> context_title;
  std::optional<std::string> anchor_type;
  std::optional<std::string> anchor_name;
  std::optional<std::string> anchor_key;
  std::optional<ResolvedStructuredField> container;
  std::optional<ResolvedStructuredField> artifact;
  std::optional<ResolvedStructuredField> focus;
  std::optional<ResolvedActivityField> activity;
  std::string extractor_id;
  float confidence = 0;

  bool operator==(const ActiveDetail&) const = default;
};

class DetailExtractor {
 public:
  virtual ~DetailExtractor() = default;
  virtual bool applies(const DetailInput& input) const = 0;
  // Nothing means no detail for this sample; no other extractor is asked then.
  virtual std::optional<ActiveDetail> describe(const DetailInput& input,
                                               const ResolvedContext& context) const = 0;
};

class DesignDetailExtractor final : public DetailExtractor {
 public:
  bool applies(const DetailInput& input) const override;
  std::optional<ActiveDetail> describe(const DetailInput& input,
                                       const ResolvedContext& context) const override;
};

class AssistantDetailExtractor final : public DetailExtractor {
 public:
  bool applies(const DetailInput& input) const override;
  std::optional<ActiveDetail> describe(const DetailInput& input,
                                       const ResolvedContext& context) const override;
};

class MediaDetailExtractor final : public DetailExtractor {
 public:
  bool applies(const DetailInput& input) const override;
  std::optional<ActiveDetail> describe(const DetailInput& input,
                                       const ResolvedContext& context) const override;
};

// Design, assistant, media: built once on first use (thread-safe), read-only afterwards.
const std::vector<std::unique_ptr<DetailExtractor>>& detail_extractors();

// Runs of Unicode white space made one space; no white space at either end.
std::string collapse_whitespace(std::string_view text);
// Equal after collapsing, bytes compared with ASCII case folded.
bool same_text_ignoring_case(std::string_view a, std::string_view b);
// Nothing without a name and a path; the key is the path, else "kind::" and the collapsed,
// lower-cased name.
std::optional<ResolvedStructuredField> structured_field_from_parts(
    std::string_view kind, const std::optional<std::string>& name,
    const std::optional<std::string>& path, float confidence);
// A string member, collapsed; nothing when missing, not a string or empty.
std::optional<std::string> metadata_text(const nlohmann::json& metadata, std::string_view key);
// The project above `path`, or else the path itself as a workspace named by its last component.
std::optional<ProjectContext> project_context_or_folder(std::string_view path);
// The same, with the project looked up through the view's lookups.
std::optional<ProjectContext> project_context_or_folder(const SnapshotView& view,
                                                        std::string_view path);
// The path's last name without its last extension, else its last component.
std::optional<std::string> path_display_name(std::string_view path);

}  // namespace vesperly
