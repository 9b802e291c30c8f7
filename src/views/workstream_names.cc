#include "views/workstream_names.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>

namespace vesperly {
namespace {

std::optional<std::string> metadata_text(const ActivityBlock& block, const char* name) {
  if (!block.metadata || !block.metadata->is_object()) return std::nullopt;
  auto found = block.metadata->find(name);
  if (found == block.metadata->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

template <typename... Rest>
std::string first_of(std::optional<std::string> first, Rest... rest) {
  if (first) return *first;
  if constexpr (sizeof...(rest) == 0) {
    return {};
  } else {
    return first_of(std::move(rest)...);
  }
}

}  // namespace

std::string workstream_kind_of(const ActivityBlock& block) {
  if (block.source_type == "meeting") return "meeting_series";
  std::optional<std::string> detail = metadata_text(block, "detailType");
  if (detail && (*detail == "conversation" || *detail == "channel")) return "channel_stream";
  if (metadata_text(block, "identityAnchorKey")) return "workstream";
  if (metadata_text(block, "appWorkspace") || metadata_text(block, "workspaceHint")) {
    return "workspace";
  }
  if (block.domain) return "domain_stream";
  return "workstream";
}

std::string workstream_label_of(const ActivityBlock& block) {
  const std::string app = block.app_name.value_or("");
  const std::string kind = workstream_kind_of(block);
  auto anchor = metadata_text(block, "identityAnchorName");
  auto context_title = metadata_text(block, "contextTitle");
  auto workspace = metadata_text(block, "appWorkspace");
  auto hint = metadata_text(block, "workspaceHint");
  if (kind == "workspace") return first_of(anchor, workspace, context_title, hint, app);
  if (kind == "channel_stream") {
    return fmt::format("{} \u00b7 {}", metadata_text(block, "activeDetail").value_or(""),
                       first_of(workspace, hint, app));
  }
  if (kind == "meeting_series") {
    return first_of(context_title, block.title, fmt::format("{} meeting", app));
  }
  return first_of(anchor, context_title, hint, block.title, block.domain, block.app_name,
                  std::string("Recent work"));
}

}  // namespace vesperly
